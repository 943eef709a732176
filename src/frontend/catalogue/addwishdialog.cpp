/*
 * Builds the wish form, checks its input while it is typed and hands the form over for submission.
 * Edits of a field, like a logo taken or removed, end in validateInputs, which switches Submit on
 * or off. A logo comes from the file dialog or from a dropped executable and passes through
 * addImage, whose answer arrives later; m_logoRequest ties that answer to its choice, and m_images
 * holds at most one logo. A submission run is given the dialog itself, and a successful one closes
 * it through done(), which also leads to the contact details being stored.
 */
#include "addwishdialog.h"

#include "contactscrambling.h"
#include "executablewishinfo.h"
#include "submitappinfoformwidgets.h"
#include "wishsubmission.h"

#include <backend/appsubmissioninfo.h>
#include <widgets/boundedimage.h>
#include <widgets/custombuttons.h>
#include <widgets/imagepickers.h>
#include <widgets/uploadedimage.h>

#include <gui/dpalette.h>
#include <widget/dflowlayout.h>
#include <widget/dfontsizemanager.h>
#include <widget/dlabel.h>
#include <widget/dmessagemanager.h>
#include <widget/dsuggestbutton.h>
#include <widget/dtextedit.h>

#include <QDebug>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace SubmitAppInfoFormWidgets;
using Lyr::Gui::DPalette;
using Lyr::Widget::DFontSizeManager;

namespace {

// The limits are inclusive in addImage: a file of exactly 204800 bytes (200 x 1024) passes, and so
// does a side of 96 or 512 pixels. The hint in createLogoArea spells them out as text and has to
// change with them.
constexpr qint64 maxLogoBytes = 204800;
constexpr int minLogoSide = 96;
constexpr int maxLogoSide = 512;

QLabel *hintLabel(const QString &text, DPalette::ColorType colour, QWidget *parent)
{
    auto *label = new Lyr::Widget::DLabel(text, parent);
    label->setForegroundRole(colour);
    DFontSizeManager::instance()->bind(label, DFontSizeManager::T8);
    return label;
}

} // namespace

AddWishDialog::AddWishDialog(QWidget *parent)
    : DDialog(parent)
{
    // initUI creates the widgets that the next two calls dereference, so it comes first.
    // validateInputs then gives Submit its starting state; as no signal led to that call, sender()
    // is null and a fresh form shows no alerts.
    initUI();
    initConnections();
    validateInputs(true);
}

AddWishDialog::~AddWishDialog()
{
    if (m_extractDir) {
        // Copied before the reset, which deletes the folder with its contents, so that the path
        // can still be tested afterwards.
        const QString dir = m_extractDir->path();
        qCDebug(addWishLog) << "remove tmp icons: " << dir;
        m_extractDir.reset();
        qCDebug(addWishLog) << "removed: " << !QFileInfo::exists(dir);
    }
}

void AddWishDialog::initUI()
{
    setTitle(tr("Wish Form"));
    layout()->setSpacing(0);
    setFixedWidth(470);
    setAccessibleName(QStringLiteral("feedback_dialog"));
    setAcceptDrops(true);
    // The title label is not created here but looked up by its object name. If there is none, the
    // title just keeps its font.
    if (auto *title = findChild<QLabel *>(QStringLiteral("TitleLabel"))) {
        DFontSizeManager::instance()->bind(title, DFontSizeManager::T5, QFont::DemiBold);
    }

    auto *scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("feedback_scrollarea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(450);
    scroll->setWidgetResizable(true);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QWidget *content = createFormContent();
    scroll->setWidget(content);
    scroll->setMinimumHeight(content->height());
    addContent(scroll, Qt::AlignTop);
    addContent(createBottomButtons(), Qt::AlignBottom);
}

QWidget *AddWishDialog::createFormContent()
{
    auto *content = new QWidget;
    content->setAccessibleName(QStringLiteral("___addwishdialog_contents"));
    content->setMaximumWidth(450);
    content->setAutoFillBackground(false);
    DFontSizeManager::instance()->bind(content, DFontSizeManager::T6);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(hintLabel(tr("Please fill out the form carefully"), DPalette::PlaceholderText, content), 0,
                      Qt::AlignCenter);
    layout->addSpacing(20);

    m_name = createAppNameEdit(content);
    m_name->setPlaceholderText(tr("Please enter the application name"));
    m_description = createDescriptionEdit(content, 30, 100);
    m_description->setMaximumHeight(100);
    m_description->setPlaceholderText(tr("App Description, Limited to 100 Characters"));
    m_version = createVersionEdit(content);
    m_version->setPlaceholderText(tr("Please provide the detailed application version"));
    m_downloadUrl = createDownloadUrlEdit(content);
    m_downloadUrl->setAccessibleName(QStringLiteral("wishform_downloadurl"));
    m_downloadUrl->setPlaceholderText(tr("Please provide the download link for the EXE file"));
    m_size = createPackageSizeEdit(content, 0.0, 1048576.0);
    m_size->setPlaceholderText(tr("Please enter the size of the EXE file. Default unit: MB"));
    m_nickname = createNicknameEdit(content);
    m_nickname->setPlaceholderText(tr("Please enter your nickname"));
    m_email = createEmailEdit(content);
    m_email->setPlaceholderText(tr("Please enter your email address"));

    auto *form = new QWidget(content);
    // showMissingFields repeats these labels in its message. Change both together, or the message
    // names rows the user cannot find.
    createFormLayout({{true, tr("App name"), m_name},
                      {true, tr("App logo"), createLogoArea()},
                      {true, tr("App Description"), m_description},
                      {true, tr("App Version"), m_version},
                      {true, tr("EXE download link"), m_downloadUrl},
                      {true, tr("EXE file size"), m_size},
                      {true, tr("Wish-maker"), m_nickname},
                      {true, tr("Contact Email"), m_email}},
                     form);
    layout->addWidget(form);
    content->adjustSize();
    return content;
}

QWidget *AddWishDialog::createLogoArea()
{
    auto *area = new QWidget;
    area->setAccessibleName(QStringLiteral("wishform_screenshot_area"));
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);

    m_addImage = new AddImageButton;
    m_addImage->setAccessibleName(QStringLiteral("wishform_addimagebtn"));
    auto *logos = new QWidget(area);
    m_logoLayout = new Lyr::Widget::DFlowLayout(logos);
    m_logoLayout->setSpacing(0);
    m_logoLayout->setContentsMargins(0, 0, 0, 0);
    m_logoLayout->addWidget(m_addImage);
    // As wide as the add button and no wider, because a thumbnail takes the button's place:
    // addImage hides the button and removeAddedImage shows it again.
    logos->setMaximumWidth(m_addImage->sizeHint().width());
    row->addWidget(logos);

    QLabel *hint = hintLabel(tr("96x96 - 512x512, under 200KB, formats: JPG, PNG"), DPalette::TextTips, area);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(hint, 1);
    return area;
}

QWidget *AddWishDialog::createBottomButtons()
{
    auto *buttons = new QWidget(this);
    buttons->setAccessibleName(QStringLiteral("feedback_bottombtns"));
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignCenter);
    m_cancel = new QPushButton(tr("Cancel"), buttons);
    m_cancel->setAccessibleName(QStringLiteral("feedback_cancelbtn"));
    m_submit = new Lyr::Widget::DSuggestButton(tr("Submit"), buttons);
    m_submit->setAccessibleName(QStringLiteral("feedback_submitbtn"));
    m_cancel->setFixedWidth(180);
    m_submit->setFixedWidth(180);
    auto *line = new QFrame(buttons);
    line->setFrameShape(QFrame::VLine);
    row->addWidget(m_cancel);
    row->addWidget(line);
    row->addWidget(m_submit);
    return buttons;
}

// The single-line fields in the order of the form. A field added here gets its change signal
// connected and takes part in validateInputs, but showMissingFields has its own list and must be
// extended as well.
QList<FormLineEdit *> AddWishDialog::lineFields() const
{
    return {m_name, m_version, m_downloadUrl, m_size, m_nickname, m_email};
}

void AddWishDialog::initConnections()
{
    connect(m_addImage, &QPushButton::clicked, this, &AddWishDialog::onAddImageButtonClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_submit, &QPushButton::clicked, this, &AddWishDialog::slotsSubmitButtonClicked);
    // A disabled button emits no clicked signal, so telling the user what is missing needs this
    // separate hook.
    onClickWhileDisabled(m_submit, this, [this] { showMissingFields(); });
    // The overload without arguments calls validateInputs(true), so the edited field, being the
    // sender, may show its alert.
    for (FormLineEdit *field : lineFields())
        connect(field, &QLineEdit::textChanged, this, qOverload<>(&AddWishDialog::validateInputs));
    connect(m_description, &QTextEdit::textChanged, this, [this] { validateInputs(false); });
    // QDialog emits finished after reject as well as done, so the contact details are stored both
    // on Cancel and after a successful submission.
    connect(this, &QDialog::finished, this, &AddWishDialog::saveContributorInfo);
}

// With needAlert set, only the field whose change signal led here shows its alert. Typing in one
// field therefore does not mark the others that are still empty.
bool AddWishDialog::validateInputs(bool needAlert)
{
    bool valid = true;
    // The call stands left of && so that it runs for every field. The other way round, the first
    // failure would keep the remaining fields from being checked.
    for (FormLineEdit *field : lineFields())
        valid = field->validateInput(needAlert && sender() == field) && valid;
    // Surrounding white space does not count: 28 letters followed by four spaces are 28 characters
    // and fail. showMissingFields uses the same 30; if the two differed, Submit could stay
    // disabled with nothing reported as missing.
    valid = m_description->toPlainText().trimmed().size() >= 30 && valid;
    valid = !m_images.isEmpty() && valid;
    m_submit->setEnabled(valid);
    return valid;
}

// The checks do not depend on one another, so a single click marks all line fields that break a
// rule, not just the first.
QStringList AddWishDialog::showMissingFields()
{
    // In the form's order; each line field shows its own alert as it is checked.
    const QList<QPair<QString, bool>> rows{
        {tr("App name"), m_name->validateInput(true)},
        {tr("App logo"), !m_images.isEmpty()},
        {tr("App Description"), m_description->toPlainText().trimmed().size() >= 30},
        {tr("App Version"), m_version->validateInput(true)},
        {tr("EXE download link"), m_downloadUrl->validateInput(true)},
        {tr("EXE file size"), m_size->validateInput(true)},
        {tr("Wish-maker"), m_nickname->validateInput(true)},
        {tr("Contact Email"), m_email->validateInput(true)}};
    QStringList missing;
    for (const auto &row : rows) {
        if (!row.second)
            missing << row.first;
    }
    if (!missing.isEmpty())
        showMessage(this, true,
                    tr("Fill in every field first. Missing or not valid: %1").arg(missing.join(QStringLiteral(", "))));
    return missing;
}

void AddWishDialog::onAddImageButtonClicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Select Image"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        tr("Image Files (*.png *.jpg)"));
    // The file dialog returns an empty path when it is cancelled.
    if (!path.isEmpty())
        addImage(path);
}

void AddWishDialog::addImage(const QString &path)
{
    // One logo at a time: another one is ignored, not swapped in. Code that wants to replace the
    // logo has to call removeAddedImage first, as fillFromExecutable does.
    if (!m_images.isEmpty()) {
        emit logoChecked();
        return;
    }
    // Tested on the file itself, before any decoding. A file that does not exist has size 0 and
    // gets past this test.
    if (QFileInfo(path).size() > maxLogoBytes) {
        showMessage(this, true, tr("The image is larger than 200 KB. Please choose another image."));
        validateInputs(false);
        emit logoChecked();
        return;
    }
    // The picture is read and decoded off the GUI thread, within bounds (a pipe or a huge
    // picture chosen here never holds the window); its size is checked on the decoded
    // picture, which is as large as the file says up to far beyond the largest logo. A
    // later choice, or a removal, drops the answer of an earlier one.
    const quint64 request = ++m_logoRequest;
    // The lambda copies path because the caller's string may be gone by the time the answer
    // arrives.
    BoundedImage::loadChosenFile(path, QSize(), this, [this, path, request](const QImage &picture) {
        // Two choices in a row get, say, requests 1 and 2. When the answer to 1 arrives,
        // m_logoRequest is already 2 and the picture is dropped. The second test keeps m_images at
        // one entry.
        if (request != m_logoRequest || !m_images.isEmpty())
            return;
        const QSize size = picture.size();
        // A null picture counts as not square and is refused with the same message. 200x100 is
        // refused for its shape, 64x64 for its size.
        const bool square = !picture.isNull() && size.width() == size.height();
        if (!square || size.width() < minLogoSide || size.width() > maxLogoSide) {
            showMessage(this, true, tr("The Size of the image is not correct"));
        } else {
            auto *thumbnail = new UploadedImage(QPixmap::fromImage(picture), this);
            thumbnail->setAccessibleName(QStringLiteral("uploaded_image_") + path);
            // The path is the key because logoPath reads the file to send from it and the delete
            // signal finds the thumbnail by it.
            m_images.insert(path, thumbnail);
            m_logoLayout->addWidget(thumbnail);
            m_addImage->hide();
            qCDebug(addWishLog) << "already have 1 images";
            connect(thumbnail, &UploadedImage::deleteImage, this, [this, path] { removeAddedImage(path); });
        }
        validateInputs(false);
        emit logoChecked();
    });
}

void AddWishDialog::removeAddedImage(const QString &iconPath)
{
    // Raised even if there is no thumbnail to remove, so that a logo still being decoded is
    // dropped as well and cannot turn up after the removal.
    ++m_logoRequest;
    // Gives null for a path that is not in the map; then only the counter and the validation below
    // have an effect.
    UploadedImage *thumbnail = m_images.take(iconPath);
    if (thumbnail) {
        m_logoLayout->removeWidget(thumbnail);
        m_addImage->show();
        // This can run inside the thumbnail's own deleteImage signal, so the widget must not be
        // deleted on the spot. It is cut off and hidden at once, and the event loop deletes it
        // later.
        thumbnail->disconnect(this);
        thumbnail->hide();
        thumbnail->deleteLater();
    }
    validateInputs(false);
}

QString AddWishDialog::logoPath() const
{
    return m_images.isEmpty() ? QString() : m_images.firstKey();
}

QString AddWishDialog::extractDir() const
{
    return m_extractDir ? m_extractDir->path() : QString();
}

WishFormData AddWishDialog::formData() const
{
    // Filled by position, in the order of the members of WishFormData. All of them are strings, so
    // two swapped entries would still compile.
    return {m_name->text(), m_version->text(),  m_downloadUrl->text(),           m_size->text(),
            m_nickname->text(), m_email->text(), m_description->toPlainText(), logoPath()};
}

// Each drag is accepted and brings up the overlay. What is being dragged is looked at only in
// dropEvent.
void AddWishDialog::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
    showDropTips();
}

void AddWishDialog::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
    hideDropTips();
}

void AddWishDialog::dropEvent(QDropEvent *event)
{
    hideDropTips();
    QString path;
    // The first local file counts; web links before it are skipped and further files are ignored.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isValid() && url.isLocalFile()) {
            path = url.toLocalFile();
            break;
        }
    }
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // suffix() is the part after the last dot, so "Setup.2.1.EXE" gives "exe". The isFile test
    // below keeps out a folder with such a name.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (QFileInfo(path).isFile() && (suffix == QLatin1String("exe") || suffix == QLatin1String("msi")))
        fillFromExecutable(path);
    event->acceptProposedAction();
}

void AddWishDialog::showDropTips()
{
    // Built on the first drag and reused after that. The geometry is set each time, because the
    // dialog may have changed its size since.
    if (!m_dropTips) {
        m_dropTips = new QWidget(this);
        m_dropTips->setObjectName(QStringLiteral("wishDialogDndTips"));
        m_dropTips->setAttribute(Qt::WA_StyledBackground);
        // The selector limits the dark background to the overlay itself; a bare rule would also
        // apply to the labels inside it.
        m_dropTips->setStyleSheet(QStringLiteral("#wishDialogDndTips{ background-color: rgba(0, 0, 0, 0.3); }"));
        auto *layout = new QVBoxLayout(m_dropTips);
        layout->setContentsMargins(50, 50, 50, 50);
        layout->setAlignment(Qt::AlignCenter);
        layout->setSpacing(25);
        auto *picture = new QLabel(m_dropTips);
        picture->setFixedSize(64, 64);
        picture->setPixmap(QIcon(QStringLiteral(":/images/jump-to-ele.svg")).pixmap(64, 64));
        auto *text = new QLabel(tr("Drop the exe file here to fill in the app information"), m_dropTips);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.8)"));
        DFontSizeManager::instance()->bind(text, DFontSizeManager::T5);
        layout->addWidget(picture, 0, Qt::AlignCenter);
        layout->addWidget(text, 0, Qt::AlignCenter);
    }
    m_dropTips->setGeometry(0, 0, width(), height());
    m_dropTips->raise();
    m_dropTips->show();
}

void AddWishDialog::hideDropTips()
{
    if (m_dropTips)
        m_dropTips->hide();
}

void AddWishDialog::fillFromExecutable(const QString &exePath)
{
    // Made at the first drop and kept until the dialog is destroyed. If it cannot be created, the
    // pointer goes back to null: extractDir() is then empty for this drop, and the next drop tries
    // again.
    if (!m_extractDir) {
        m_extractDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/._extract_icon-XXXXXX"));
        if (!m_extractDir->isValid()) {
            qWarning() << "no folder for the icons of" << exePath << m_extractDir->errorString();
            m_extractDir.reset();
        }
    }
    const ExecutableWishInfo info = readExecutableWishInfo(exePath, extractDir());
    // Name and version take whatever was read, even an empty text. Size and logo keep their
    // present values if the file yields none.
    m_name->setText(info.name);
    m_version->setText(info.version);
    // From bytes to the field's unit, MB: 5242880 / 1048576 gives "5.00".
    if (info.size > 0)
        m_size->setText(QString::number(double(info.size) / 1048576.0, 'f', 2));
    if (!info.icon128.isEmpty()) {
        // Has to come first, since addImage ignores a new logo while m_images holds one. It also
        // drops a logo that is still being decoded.
        removeAddedImage(logoPath());
        addImage(info.icon128);
    }
    // No line field is the sender during a drop, so this call shows no alerts. The three fields
    // just filled are therefore asked for theirs one by one.
    validateInputs(true);
    m_name->validateInput(true);
    m_version->validateInput(true);
    m_size->validateInput(true);
}

void AddWishDialog::loadContributorInfo()
{
    const QJsonObject stored = AppSubmissionInfo::instance()->loadWishInfo(QString());
    qCWarning(addWishLog).noquote() << "stored contributor details:"
                                    << QJsonDocument(stored).toJson(QJsonDocument::Compact);
    // A missing key reads as an empty text. A text that changes here runs validateInputs through
    // textChanged, just like typing.
    m_nickname->setText(unscrambleContact(stored.value(QStringLiteral("contributor")).toString()));
    m_email->setText(unscrambleContact(stored.value(QStringLiteral("contributorEmail")).toString()));
}

void AddWishDialog::saveContributorInfo()
{
    // The key names must match those in loadContributorInfo, and each value scrambled here is
    // unscrambled there.
    AppSubmissionInfo::instance()->saveWishInfo(
        QString(), QJsonObject{{QStringLiteral("contributor"), scrambleContact(m_nickname->text().trimmed())},
                               {QStringLiteral("contributorEmail"), scrambleContact(m_email->text().trimmed())}});
}

void AddWishDialog::slotsSubmitButtonClicked()
{
    m_submit->setEnabled(false);
    auto *run = new WishSubmission(this, this);
    // Both outcomes are connected before start(), so neither is missed even if the run should end
    // within that call.
    connect(run, &WishSubmission::failed, this, [this] { m_submit->setEnabled(true); });
    connect(run, &WishSubmission::ok, this, [this] {
        showMessage(this, false, tr("Application submitted successfully"));
        // Leaves the dialog open for 1.8 seconds so that the message shown on it can be read. The
        // dialog is the timer's context, so nothing runs if it is destroyed before then.
        QTimer::singleShot(1800, this, [this] { done(1); });
    });
    run->start();
}

void AddWishDialog::showMessage(QWidget *target, bool warning, const QString &text)
{
    Lyr::Widget::DMessageManager::instance()->sendMessage(
        target, QIcon(warning ? QStringLiteral(":/images/warning.svg") : QStringLiteral(":/images/ok.svg")), text);
}
