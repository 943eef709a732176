// Contributor form fields: each field kind's verdict and alert for a table of texts, what
// its validator lets the user type, the normalisers, the description editor's counter and
// trimming, the category chooser against the loopback catalogue server, and the icon box.
#include "catalogueserver.h"

#include <apiclient/toluclientdefaultapi.h>
#include <catalogue/submitappinfoformwidgets.h>
#include <core/appsettings.h>

#include <widget/dtextedit.h>

#include <QFormLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <widgets/clippedtexttip.h>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace SubmitAppInfoFormWidgets;

namespace {
// The expected alert texts are compared whole with inputError(), so they must match the fields'
// own wording to the letter. A changed message in a field has to be changed here as well.
const QString minimum1 = "Minimum 1 characters is required";
const QString minimum2 = "Minimum 2 characters is required";
const QString edgeSpace = "The application name cannot start or end with space";
const QString doubleSpace = "The application name cannot contain two consecutive spaces";
const QString temporary = "The is a temporary link, it will be expired soon";
const QString outOfRange = "The size is out of range";
} // namespace

// The table-driven slots build their field through a factory under a parent widget on the stack,
// so the field goes away with that parent at the end of the row. Only categories() needs a server,
// and it starts its own.
class TestFormFields : public QObject
{
    Q_OBJECT

private:
    // Turns the "kind" column of the tables into the matching factory call. An unlisted kind falls
    // through to the email edit, so a misspelt kind in a new row is tested as an email field
    // instead of being reported.
    static FormLineEdit *create(const QString &kind, QWidget *parent)
    {
        if (kind == "plainName")
            return createPlainAppNameEdit(parent);
        if (kind == "name")
            return createAppNameEdit(parent);
        if (kind == "version")
            return createVersionEdit(parent);
        if (kind == "url")
            return createDownloadUrlEdit(parent);
        // The limits handed in here are themselves refused: the verdict rows expect 0 and 1048576
        // to be out of range, and 0.01 and 1048575.99 to pass.
        if (kind == "size")
            return createPackageSizeEdit(parent, 0.0, 1048576.0);
        if (kind == "nickname")
            return createNicknameEdit(parent);
        return createEmailEdit(parent);
    }

private Q_SLOTS:
    // An empty alert does not imply a valid text: the two intermediate version rows are invalid
    // and still expect no message.
    void verdicts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("alert");

        QTest::newRow("plain name: one letter") << "plainName" << "A" << true << "";
        QTest::newRow("plain name: empty") << "plainName" << "" << false << minimum1;
        QTest::newRow("name: good") << "name" << "My App" << true << "";
        QTest::newRow("name: one letter") << "name" << "A" << false << minimum2;
        // Three spaces break both spacing rules. The row expects the message about the ends, which
        // fixes the order in which the two rules are reported.
        QTest::newRow("name: only spaces") << "name" << "   " << false << edgeSpace;
        QTest::newRow("name: leading space") << "name" << " My App" << false << edgeSpace;
        QTest::newRow("name: trailing tab") << "name" << "My App\t" << false << edgeSpace;
        QTest::newRow("name: two spaces") << "name" << "My  App" << false << doubleSpace;
        // The consecutive-space rule does not cover ideographic spaces, so two of them between the
        // words still pass.
        QTest::newRow("name: ideographic space inside") << "name" << QString::fromUtf8("My\u3000\u3000App") << true << "";
        QTest::newRow("name: CJK") << "name" << QString::fromUtf8("记事本") << true << "";
        QTest::newRow("version: good") << "version" << "1.0-beta2" << true << "";
        // A version ending in a dot or dash may just be half typed, as "1." is on the way to
        // "1.0". It is not accepted, but the user gets no alert for it.
        QTest::newRow("version: intermediate dot") << "version" << "1." << false << "";
        QTest::newRow("version: intermediate dash") << "version" << "1.0-" << false << "";
        QTest::newRow("version: one character") << "version" << "1" << false << minimum2;
        QTest::newRow("url: good") << "url" << "https://example.com/app.exe" << true << "";
        // The host has to contain a dot, so "localhost" is refused even though the address is
        // otherwise well formed.
        QTest::newRow("url: no dot in host") << "url" << "https://localhost/app.exe" << false << "Please enter a valid URL";
        // The temporary-link rule looks for a parameter together with its leading ampersand. The
        // rows below pin down the edges: "?sign=" as the first parameter passes, and "&token=" is
        // not mistaken for "&T=".
        QTest::newRow("url: &sign=") << "url" << "https://cdn.example.com/a.exe?x=1&sign=abc" << false << temporary;
        QTest::newRow("url: &T=") << "url" << "https://cdn.example.com/a.exe?x=1&T=99" << false << temporary;
        QTest::newRow("url: &Timestamp=") << "url" << "https://cdn.example.com/a.exe?x=1&Timestamp=9" << false << temporary;
        QTest::newRow("url: sign first in query") << "url" << "https://cdn.example.com/a.exe?sign=abc" << true << "";
        QTest::newRow("url: &token= is fine") << "url" << "https://cdn.example.com/a.exe?x=1&token=abc" << true << "";
        QTest::newRow("size: 0") << "size" << "0" << false << outOfRange;
        QTest::newRow("size: top") << "size" << "1048576" << false << outOfRange;
        QTest::newRow("size: 0.01") << "size" << "0.01" << true << "";
        QTest::newRow("size: 1048575.99") << "size" << "1048575.99" << true << "";
        // An empty size gets the range message, not the minimum-length message that the empty name
        // and email get.
        QTest::newRow("size: empty") << "size" << "" << false << outOfRange;
        QTest::newRow("nickname: good") << "nickname" << QString::fromUtf8("小明abc9") << true << "";
        QTest::newRow("nickname: one letter") << "nickname" << "a" << false << minimum2;
        QTest::newRow("email: good") << "email" << "a.b+c@mail-host.example.org" << true << "";
        QTest::newRow("email: empty") << "email" << "" << false << minimum1;
        QTest::newRow("email: no dot after @") << "email" << "a@b" << false << "Please enter a valid email address";
    }

    // setText bypasses what the validator refuses to let the user type, so each rule is
    // seen on its own.
    void verdicts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, alert);
        QWidget parent;
        FormLineEdit *field = create(kind, &parent);
        field->setText(text);
        // The call with true has to come first: it raises the alert that the later silent call is
        // expected to clear. In the other order nothing would show that the silent check resets
        // the message.
        QCOMPARE(field->validateInput(true), valid);
        QCOMPARE(field->inputError(), alert);
        // The alert state follows the message and not the verdict, so "1." is invalid with
        // isAlert() false.
        QCOMPARE(field->isAlert(), !alert.isEmpty());
        // Silent: the same verdict, no alert.
        QCOMPARE(field->validateInput(false), valid);
        // A name that fails is left out whichever rule it broke, so the row with the single letter
        // "A" is not checked here either.
        if (kind != "name" || valid) // the spacing rule leaves the alert as it was
            QCOMPARE(field->inputError(), QString());
    }

    // "typed" is sent key by key and "result" is what the field holds afterwards. A refused key is
    // dropped and the following ones still count: for "12x.5" the x is lost and "12.5" remains.
    void typing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("version refuses upper case") << "version" << "1.0A" << "1.0";
        QTest::newRow("nickname refuses punctuation") << "nickname" << "ab!c" << "abc";
        QTest::newRow("size refuses letters") << "size" << "12x.5" << "12.5";
        QTest::newRow("size keeps two decimals") << "size" << "1.234" << "1.23";
        // 35 letters are typed and the last five are refused.
        QTest::newRow("name stops at 30") << "name" << QString(35, 'n') << QString(30, 'n');
    }

    void typing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QWidget parent;
        FormLineEdit *field = create(kind, &parent);
        // Key clicks pass through the validator one character at a time, which setText() would
        // bypass.
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), result);
    }

    void editsCheckThemselves()
    {
        QWidget parent;
        FormLineEdit *email = createEmailEdit(&parent);
        QTest::keyClicks(email, "a@b");
        QCOMPARE(email->inputError(), QStringLiteral("Please enter a valid email address"));
        QTest::keyClicks(email, ".cn");
        QCOMPARE(email->inputError(), QString());
        QVERIFY(!email->isAlert());
    }

    // The two rows run the same steps in either order, because a message raised in a hidden window
    // has to wait for that window before it can be drawn.
    void alertUnderItsField_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("window shown, then a wrong text") << true;
        QTest::newRow("wrong text before the window is shown") << false;
    }

    // A broken rule's message is drawn inside the field's window right under the field, not
    // as a window of its own; one raised before the window is up shows there once it is.
    void alertUnderItsField()
    {
        QFETCH(bool, shownFirst);
        QWidget window;
        window.resize(500, 300);
        // A plain QFormLayout is used on purpose of the check: the message floats over the form
        // here, whereas fields laid out by createFormLayout() report in a note that takes up room,
        // as noteUnderTheField() checks.
        auto *layout = new QFormLayout(&window);
        layout->addRow("Name:", new QLineEdit(&window));
        FormLineEdit *email = createEmailEdit(&window);
        layout->addRow("Contact Email:", email);
        layout->addRow("Other:", new QLineEdit(&window));
        if (shownFirst) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        email->setText("a@b");
        QCOMPARE(email->inputError(), QStringLiteral("Please enter a valid email address"));
        if (!shownFirst) {
            // The error is already set at this point while its label is not showing, so
            // inputError() and isAlertMessageVisible() are separate states.
            QVERIFY(!email->isAlertMessageVisible());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QLabel *message = email->alertMessageLabel();
        QTRY_VERIFY(message->isVisible());
        QVERIFY(!message->isWindow());
        // The label belongs to the field's top-level window. That also makes the mapTo() call
        // below valid, since mapTo() requires the given widget to be an ancestor.
        QCOMPARE(message->window(), &window);
        QCOMPARE(message->text(), email->inputError());
        // The label's top left corner must meet the field's bottom left corner, both taken in
        // window coordinates. The comparison is retried because the layout may still be settling
        // after the window appears.
        QTRY_COMPARE(message->mapTo(&window, QPoint()), email->mapTo(&window, QPoint(0, email->height())));
        // Hidden with its field.
        email->hide();
        QVERIFY(!message->isVisible());
    }

    // The same hint is measured against both widths, so only the room in the box decides the
    // outcome.
    void clippedPlaceholderTip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("clipped");
        QTest::newRow("narrow field") << 200 << true;
        QTest::newRow("wide field") << 900 << false;
    }

    // A field too narrow for its hint shows the whole hint as its tool tip.
    void clippedPlaceholderTip()
    {
        QFETCH(int, width);
        QFETCH(bool, clipped);
        QWidget window;
        FormLineEdit *size = createPackageSizeEdit(&window);
        size->setPlaceholderText("Please enter the size of the EXE file. Default unit: MB");
        // The geometry is set by hand, without a layout, so that the field is exactly as wide as
        // the row says.
        size->setGeometry(0, 0, width, 36);
        window.resize(width, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The field is empty, so what is being measured here is its placeholder.
        QCOMPARE(isLineEditTextClipped(size), clipped);
        // The application has a single tool tip. One left over from an earlier row would spoil the
        // check that a wide field shows none.
        QToolTip::hideText();
        // The help event is built and sent directly, so the test does not depend on the pointer's
        // position or on the hover delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), size->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(size, &help);
        if (clipped)
            QTRY_COMPARE(QToolTip::text(), size->placeholderText());
        else
            QVERIFY(QToolTip::text().isEmpty());
        QToolTip::hideText();
    }

    // Each input goes through both normalisers. The name form keeps case and punctuation and
    // tidies white space; the version form also lowers the case, drops spaces and turns several
    // separators into dots.
    void normalizers_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        // For the name, runs of spaces shrink to one and the ends are trimmed. For the version,
        // the spaces vanish altogether.
        QTest::newRow("spaces") << "  My   App Pro " << "My App Pro" << "myapppro";
        // The underscore becomes a dot only in the version: "Ver2.5_1 Final" gives
        // "ver2.5.1final".
        QTest::newRow("underscore and words") << "Ver2.5_1 Final" << "Ver2.5_1 Final" << "ver2.5.1final";
        QTest::newRow("full-width commas") << QString::fromUtf8("3，0，1") << QString::fromUtf8("3，0，1") << "3.0.1";
        // Dots at the ends are stripped from the version but left in the name; the dot between the
        // digits stays in both.
        QTest::newRow("surrounding dots") << "..2.0.." << "..2.0.." << "2.0";
        // Plus and at sign become dots in the version, while the dash survives because it may
        // introduce a suffix such as "-rc".
        QTest::newRow("plus, at and dash") << "1+2@3-rc" << "1+2@3-rc" << "1.2.3-rc";
        // The zero-width space and the control character disappear without leaving a gap, so "A"
        // and "pp" join up. The tab counts as white space and becomes a single space in the name.
        QTest::newRow("control and format characters")
            << QString::fromUtf8("A\u200Bpp\tName\x01") << "App Name" << "appname";
        QTest::newRow("empty") << "" << "" << "";
    }

    void normalizers()
    {
        QFETCH(QString, input);
        QFETCH(QString, name);
        QFETCH(QString, version);
        QCOMPARE(normalizeAppName(input), name);
        QCOMPARE(normalizeVersion(input), version);
    }

    // The factory's two numbers are the fewest and the most characters wanted, here 30 and 100.
    // The counter label is reached by its object name, so renaming that object breaks this test.
    void descriptionEditor()
    {
        QWidget parent;
        Lyr::Widget::DTextEdit *edit = createDescriptionEdit(&parent, 30, 100);
        auto *counter = edit->findChild<QLabel *>("description_counter");
        QVERIFY(counter);
        // An empty text gets the plain count, not the demand for 30 characters, although it is
        // below the minimum.
        QCOMPARE(counter->text(), QStringLiteral("(0/100)"));
        QCOMPARE(edit->placeholderText(), QStringLiteral("The introduction of the app, limited to 100 characters"));
        edit->setPlainText("short");
        // Below the minimum the counter shows progress towards 30. From exactly 30 characters on
        // it switches to the count against the maximum.
        QCOMPARE(counter->text(), QStringLiteral("5/30 characters are required"));
        edit->setPlainText(QString(30, 'a'));
        QCOMPARE(counter->text(), QStringLiteral("(30/100)"));

        // Pasting past the limit: the counter shows the long text until the trim, which
        // takes away what stands just before the cursor.
        edit->setPlainText(QString(50, 'a') + QString(50, 'z'));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(50);
        // textCursor() returns a copy, so the moved cursor has no effect until it is set back on
        // the editor.
        edit->setTextCursor(cursor);
        edit->insertPlainText(QString(10, 'P'));
        // This has to be read straight after the insertion, without returning to the event loop:
        // the trim comes later and would already have brought the counter back to 100.
        QCOMPARE(counter->text(), QStringLiteral("(110/100)"));
        QTRY_COMPARE(edit->toPlainText().size(), 100);
        // After the insertion the cursor stands at 60, and the excess is 10 characters. The trim
        // removes positions 50 to 59, exactly the pasted letters, where cutting at the end would
        // have lost ten of the "z" instead.
        QCOMPARE(edit->toPlainText(), QString(50, 'a') + QString(50, 'z'));
        QCOMPARE(counter->text(), QStringLiteral("(100/100)"));
    }

    void formLayout()
    {
        QWidget form;
        QWidget *first = createPlainAppNameEdit(&form);
        QWidget *second = createEmailEdit(&form);
        // Each row is given as whether it is required, its label and its field.
        QFormLayout *layout = createFormLayout({{true, "App name:", first}, {false, "Contact Email:", second}}, &form);
        QCOMPARE(form.layout(), layout);
        QCOMPARE(layout->rowCount(), 2);
        QCOMPARE(layout->horizontalSpacing(), 10);
        auto markerOf = [layout](int row) {
            // The marker is dereferenced without a check, so optional rows need a marker label
            // too. Theirs holds a single space, as the second comparison below expects.
            return layout->itemAt(row, QFormLayout::LabelRole)->widget()->findChild<QLabel *>("required_marker")->text();
        };
        QCOMPARE(markerOf(0), QStringLiteral("*"));
        QCOMPARE(markerOf(1), QStringLiteral(" "));
        // A line edit stands in its row with its note under it.
        QWidget *cell = layout->itemAt(1, QFormLayout::FieldRole)->widget();
        // The layout moves the edit out of the form into a cell of its own, which also holds the
        // note. Code that expects the edit's parent to be the form would go wrong after
        // createFormLayout().
        QCOMPARE(second->parentWidget(), cell);
        QVERIFY(static_cast<FormLineEdit *>(second)->note());
        QCOMPARE(static_cast<FormLineEdit *>(second)->note()->parentWidget(), cell);
    }

    // In a form, what a field's box cannot show takes room under the field, covering no
    // other field: a broken rule (for as long as it is broken), and a hint too long for the
    // box (which then draws no hint of its own).
    void noteUnderTheField_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("note");
        // This must stay the same text as the placeholder set in noteUnderTheField(), because the
        // note is expected to repeat it word for word.
        const QString hint = QStringLiteral("Please provide a link for retesting, favor official links where available");
        QTest::newRow("narrow form, empty") << 420 << QString() << hint;
        QTest::newRow("wide form, empty") << 1200 << QString() << QString();
        // A broken rule takes the place of the hint in the note. The wide form shows it as well,
        // since a rule's message does not depend on the room in the box.
        QTest::newRow("narrow form, a broken rule") << 420 << QStringLiteral("http") << QStringLiteral("Please enter a valid URL");
        QTest::newRow("wide form, a broken rule") << 1200 << QStringLiteral("http") << QStringLiteral("Please enter a valid URL");
        // A good link does not remove the hint: in the narrow form the note goes on showing it
        // although the box now holds text.
        QTest::newRow("narrow form, a good link") << 420 << QStringLiteral("https://example.org/a.exe") << hint;
    }
    void noteUnderTheField()
    {
        QFETCH(int, width);
        QFETCH(QString, typed);
        QFETCH(QString, note);
        QWidget form;
        FormLineEdit *link = createDownloadUrlEdit(&form);
        link->setPlaceholderText("Please provide a link for retesting, favor official links where available");
        FormLineEdit *size = createPackageSizeEdit(&form, 0.0, 1048576.0);
        // The size field is placed directly below the link so that there is a neighbour the note
        // could cover.
        QFormLayout *layout = createFormLayout({{true, "EXE download link:", link}, {true, "EXE file size:", size}}, &form);
        form.resize(width, 200);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (!typed.isEmpty())
            QTest::keyClicks(link, typed);
        FieldNote *shown = link->note();
        // A hidden note counts as an empty text, which is how the table describes a form without a
        // note. The value is retried because the note depends on the width the field finally gets.
        QTRY_COMPARE(shown->isVisible() ? shown->text() : QString(), note);
        // In this kind of form the note replaces the floating message, so the latter must stay
        // hidden even while a rule is broken.
        QCOMPARE(link->isAlertMessageVisible(), false);
        // The edit draws its own hint only where the note does not.
        QCOMPARE(link->palette().color(QPalette::PlaceholderText).alpha() == 0, shown->showsHint());
        if (shown->isVisible()) {
            // Pending layout work is carried out now, so that the rectangles below are the final
            // ones.
            layout->activate();
            const QRect noteRect(shown->mapTo(&form, QPoint()), shown->size());
            const QRect next(size->mapTo(&form, QPoint()), size->size());
            QVERIFY(!noteRect.intersects(next));
            // QRect::bottom() is the last row inside the rectangle: a note at top 40 with height
            // 20 has its bottom at 59, so a field starting right below it at 60 passes.
            QVERIFY(noteRect.bottom() < next.top());
        }
    }

    void categories()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        // The served list has five entries, but the one with id 0 is not offered: the box ends up
        // with its prompt and the four real categories, 5 items in all.
        server.serve("/tolu/client/categories",
                     R"({"result":true,"code":200,"data":{"list":[{"id":0,"name":"All"},{"id":1,"name":"Office"},)"
                     R"({"id":2,"name":"Games"},{"id":3,"name":"Tools"},{"id":4,"name":"Media"}]}})",
                     "application/json");
        // The address has to be set before fetchCategories() so that the request goes to the
        // loopback server.
        appSettings()->setOption("client.base_url.", server.baseUrl());
        QWidget window;
        auto *box = new AppCategoryComboBox(&window);
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QStringLiteral("Select category"));
        // The prompt carries no data, which tells it apart from a chosen category.
        QVERIFY(!box->itemData(0).isValid());
        box->fetchCategories();
        QTRY_COMPARE(box->count(), 5);
        QCOMPARE(box->itemText(1), QStringLiteral("Office"));
        QCOMPARE(box->itemData(4, Qt::UserRole).toInt(), 4);
        // Filling the box does not choose anything; the prompt stays current until the user picks.
        QCOMPARE(box->currentIndex(), 0);

        // A failed request keeps what the box had.
        server.serveStatus("/tolu/client/categories", 500);
        box->fetchCategories();
        // The count includes the successful request above, so 2 means that the failing one has
        // arrived.
        QTRY_COMPARE(server.requestCount("/tolu/client/categories"), 2);
        // The arrival of the request does not mean that its answer was handled. Waiting until the
        // API object is gone from the box keeps the count below from being checked too early.
        QTRY_VERIFY(!box->findChild<OpenAPI::ToluClientDefaultApi *>());
        QCOMPARE(box->count(), 5);
        // The server ends with this slot, so the setting must not keep pointing at its address.
        appSettings()->setOption("client.base_url.", QString());
    }

    void iconWidget()
    {
        IconWidget icon;
        icon.resize(200, 30);
        icon.setIcon(QIcon::fromTheme("zel_app_default_icon"));
        // Setting the icon fixes the widget at 72 by 72, whatever size it was given before.
        QCOMPARE(icon.size(), QSize(72, 72));
        icon.grab(); // paints without a crash
    }
};

// Supplies main() with the application object the widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in this source.
QTEST_MAIN(TestFormFields)
#include "tst_formfields.moc"
