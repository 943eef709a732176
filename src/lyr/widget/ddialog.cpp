#include "ddialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariant>

namespace Lyr {
namespace Widget {

namespace {
// Room beside the title: the dialog's margins, and the icon and buttons of a title bar.
constexpr int titleBarRoom = 40 + 120;
// Room beside a line of the message: the dialog's margins and a little slack.
constexpr int messageRoom = 40 + 8;
// A message's own lines widen the dialog up to this width; longer lines wrap.
constexpr int widestForMessageLines = 640;
} // namespace

DDialog::DDialog(QWidget *parent)
    : QDialog(parent)
{
    build();
}

DDialog::DDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    build();
    setTitle(title);
    setMessage(message);
}

void DDialog::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    m_iconLabel = new QLabel(this);
    m_iconLabel->setVisible(false);
    header->addWidget(m_iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("TitleLabel"));
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setVisible(false);
    // Titles and messages often carry names and replies from outside: never read as
    // markup (a caller that shows rich text adds a label of its own as content).
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("MessageLabel"));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setVisible(false);
    m_messageLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_messageLabel);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    m_contentLayout = new QVBoxLayout;
    layout->addLayout(m_contentLayout, 1);

    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setSpacing(10);
    layout->addLayout(m_buttonLayout);
    setMinimumWidth(380);
}

QString DDialog::title() const
{
    return m_titleLabel->text();
}

void DDialog::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty());
    setWindowTitle(title);
    // The title is also the window's title: the dialog is wide enough for it beside the
    // buttons of a title bar (where its width is not fixed otherwise).
    const int needed = QFontMetrics(m_titleLabel->font()).horizontalAdvance(title) + titleBarRoom;
    if (needed > minimumWidth() && needed <= maximumWidth())
        setMinimumWidth(needed);
}

QString DDialog::message() const
{
    return m_messageLabel->text();
}

void DDialog::setMessage(const QString &message)
{
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
    // A message broken into lines by its writer keeps those lines: the dialog is wide enough
    // for each (within bounds), so that no line wraps into a word of its own.
    if (!message.contains(QLatin1Char('\n')) || Qt::mightBeRichText(message))
        return;
    const QFontMetrics metrics(m_messageLabel->font());
    int widest = 0;
    for (const QString &line : message.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int needed = qMin(widest + messageRoom, qMin(widestForMessageLines, maximumWidth()));
    if (needed > minimumWidth())
        setMinimumWidth(needed);
}

void DDialog::setIcon(const QIcon &icon)
{
    m_iconLabel->setPixmap(icon.pixmap(48, 48));
    m_iconLabel->setVisible(!icon.isNull());
}

void DDialog::setWordWrapMessage(bool wrap)
{
    m_messageLabel->setWordWrap(wrap);
}

void DDialog::setWordWrapTitle(bool wrap)
{
    m_titleLabel->setWordWrap(wrap);
}

void DDialog::clearButtons()
{
    for (QAbstractButton *button : qAsConst(m_buttons)) {
        m_buttonLayout->removeWidget(button);
        button->disconnect(this);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
}

int DDialog::addButton(const QString &text, bool isDefault, ButtonType type)
{
    auto *button = new QPushButton(text, this);
    button->setProperty("lyrButtonType", QVariant(int(type)));
    // The button's colour marks it only while it can be pressed: a disabled button looks
    // disabled, whatever its type.
    if (type == ButtonRecommend)
        button->setStyleSheet(
            QStringLiteral("QPushButton { font-weight: bold; } QPushButton:enabled { color: palette(highlight); }"));
    else if (type == ButtonWarning)
        button->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #ff5736; }"));
    connect(button, &QPushButton::clicked, this, &DDialog::onClicked);
    m_buttons.append(button);
    m_buttonLayout->addWidget(button);
    if (isDefault)
        setDefaultButton(m_buttons.size() - 1);
    return m_buttons.size() - 1;
}

void DDialog::addButtons(const QStringList &texts)
{
    for (const QString &text : texts)
        addButton(text);
}

int DDialog::buttonCount() const
{
    return m_buttons.size();
}

QAbstractButton *DDialog::getButton(int index) const
{
    return m_buttons.value(index);
}

int DDialog::getButtonIndexByText(const QString &text) const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons.at(i)->text() == text)
            return i;
    }
    return -1;
}

void DDialog::setDefaultButton(int index)
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (auto *push = qobject_cast<QPushButton *>(m_buttons.at(i))) {
            push->setDefault(i == index);
            push->setAutoDefault(i == index);
        }
    }
    if (QAbstractButton *button = m_buttons.value(index))
        button->setFocus();
}

void DDialog::addContent(QWidget *widget, Qt::Alignment alignment)
{
    widget->setParent(this);
    m_contentLayout->addWidget(widget, 0, alignment);
}

void DDialog::setOnButtonClickedClose(bool close)
{
    m_closeOnClick = close;
}

void DDialog::onClicked()
{
    auto *button = qobject_cast<QAbstractButton *>(sender());
    const int index = m_buttons.indexOf(button);
    if (index < 0)
        return;
    m_clicked = index;
    emit buttonClicked(index, button->text());
    if (m_closeOnClick)
        done(index);
}

int DDialog::exec()
{
    m_clicked = -1;
    QDialog::exec();
    return m_clicked;
}

void DDialog::setCloseButtonVisible(bool visible)
{
    setWindowFlag(Qt::WindowCloseButtonHint, visible);
}

} // namespace Widget
} // namespace Lyr
