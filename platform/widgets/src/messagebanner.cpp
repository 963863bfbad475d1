/*
 * Shows a message strip and slides it open or shut by animating its own maximumHeight. One
 * animation serves both directions, and the hiding flag tells the finished handler and the running
 * queries which one is meant. A new request stops the slide under way before deciding anything
 * else; a slide stopped midway doesn't emit finished(), so it is not announced. The look is
 * derived from the type and rebuilt when the type is set.
 */
#include "messagebanner.h"
#include "i18n.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QToolButton>

// The pointers refer to Qt children of the banner, so deleting this object frees none of them.
class MessageBanner::Private
{
public:
    QLabel *icon = nullptr;
    QLabel *label = nullptr;
    QToolButton *close = nullptr;
    QPropertyAnimation *animation = nullptr;
    MessageType type = Information;
    bool animated = true;
    bool hiding = false;
};

MessageBanner::MessageBanner(QWidget *parent)
    : MessageBanner(QString(), parent)
{
}

MessageBanner::MessageBanner(const QString &text, QWidget *parent)
    : QFrame(parent), d(new Private)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    d->icon = new QLabel(this);
    d->icon->setObjectName(QStringLiteral("messageBannerIcon"));
    d->label = new QLabel(text, this);
    d->label->setObjectName(QStringLiteral("messageBannerText"));
    d->label->setWordWrap(true);
    d->label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    d->label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    d->close = new QToolButton(this);
    d->close->setObjectName(QStringLiteral("messageBannerClose"));
    d->close->setAutoRaise(true);
    d->close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    d->close->setToolTip(i18ndc("strova_framework", "@action:button", "Close"));
    layout->addWidget(d->icon, 0, Qt::AlignTop);
    layout->addWidget(d->label, 1);
    layout->addWidget(d->close, 0, Qt::AlignTop);
    d->animation = new QPropertyAnimation(this, "maximumHeight", this);
    d->animation->setDuration(150);
    connect(d->label, &QLabel::linkActivated, this, &MessageBanner::linkActivated);
    connect(d->close, &QToolButton::clicked, this, &MessageBanner::animatedHide);
    connect(d->animation, &QPropertyAnimation::finished, this, [this] {
        // The slide leaves maximumHeight at its end value. Lifting the limit lets the strip grow
        // with longer text, or be shown again after a hide.
        setMaximumHeight(QWIDGETSIZE_MAX);
        if (d->hiding) {
            // Cleared before the signal, so that a slot which starts another slide doesn't have
            // its flag overwritten here.
            d->hiding = false;
            hide();
            Q_EMIT hideAnimationFinished();
        } else {
            Q_EMIT showAnimationFinished();
        }
    });
    updateLook();
}

MessageBanner::~MessageBanner()
{
    delete d;
}

QString MessageBanner::text() const
{
    return d->label->text();
}

void MessageBanner::setText(const QString &text)
{
    d->label->setText(text);
    updateGeometry();
}

MessageBanner::MessageType MessageBanner::messageType() const
{
    return d->type;
}

void MessageBanner::setMessageType(MessageType type)
{
    d->type = type;
    updateLook();
}

bool MessageBanner::wordWrap() const
{
    return d->label->wordWrap();
}

void MessageBanner::setWordWrap(bool wrap)
{
    d->label->setWordWrap(wrap);
    updateGeometry();
}

bool MessageBanner::isCloseButtonVisible() const
{
    // Reads the button's own hidden flag, since isVisible() would be false whenever the banner
    // itself is off screen.
    return !d->close->isHidden();
}

void MessageBanner::setCloseButtonVisible(bool visible)
{
    d->close->setVisible(visible);
}

bool MessageBanner::isAnimated() const
{
    return d->animated;
}

void MessageBanner::setAnimated(bool animated)
{
    d->animated = animated;
}

int MessageBanner::animationDuration() const
{
    return d->animation->duration();
}

void MessageBanner::setAnimationDuration(int milliseconds)
{
    // A negative length becomes 0, and 0 makes both directions switch at once.
    d->animation->setDuration(qMax(0, milliseconds));
}

bool MessageBanner::isShowAnimationRunning() const
{
    return d->animation->state() == QAbstractAnimation::Running && !d->hiding;
}

bool MessageBanner::isHideAnimationRunning() const
{
    return d->animation->state() == QAbstractAnimation::Running && d->hiding;
}

QSize MessageBanner::sizeHint() const
{
    ensurePolished();
    return QFrame::sizeHint();
}

QSize MessageBanner::minimumSizeHint() const
{
    ensurePolished();
    return QFrame::minimumSizeHint();
}

void MessageBanner::animatedShow()
{
    d->animation->stop();
    d->hiding = false;
    const bool canAnimate = d->animated && d->animation->duration() > 0 && parentWidget() && parentWidget()->isVisible();
    if (!canAnimate) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        show();
        Q_EMIT showAnimationFinished();
        return;
    }
    // heightForWidth() accounts for wrapped text at the present width. It gives -1 where the
    // height doesn't depend on the width, and then the size hint wins.
    const int target = qMax(heightForWidth(width()), sizeHint().height());
    // Set before show() so the strip doesn't flash at full height. A hidden strip starts from 0,
    // while one caught partway through a hide goes on from there: at height 20 with a target of 48
    // it slides from 20 to 48.
    setMaximumHeight(isVisible() ? height() : 0);
    show();
    d->animation->setStartValue(maximumHeight());
    d->animation->setEndValue(target);
    d->animation->start();
}

void MessageBanner::animatedHide()
{
    d->animation->stop();
    // This tests the strip's own flag. A strip that is merely inside a hidden parent gets past it
    // and is hidden at once below, so it won't appear later with the parent.
    if (isHidden()) {
        d->hiding = false;
        Q_EMIT hideAnimationFinished();
        return;
    }
    const bool canAnimate = d->animated && d->animation->duration() > 0 && isVisible();
    if (!canAnimate) {
        d->hiding = false;
        hide();
        Q_EMIT hideAnimationFinished();
        return;
    }
    d->hiding = true;
    d->animation->setStartValue(height());
    d->animation->setEndValue(0);
    d->animation->start();
}

void MessageBanner::updateLook()
{
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    QColor colour;
    switch (d->type) {
    case Positive:
        pixmap = QStyle::SP_DialogApplyButton;
        colour = QColor(39, 174, 96);
        break;
    case Information:
        pixmap = QStyle::SP_MessageBoxInformation;
        colour = QColor(61, 174, 233);
        break;
    case Warning:
        pixmap = QStyle::SP_MessageBoxWarning;
        colour = QColor(246, 116, 0);
        break;
    case Error:
        pixmap = QStyle::SP_MessageBoxCritical;
        colour = QColor(218, 68, 83);
        break;
    }
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    d->icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
    QPalette pal = palette();
    // Taken from the application palette because the strip's own window colour is already tinted,
    // and repeated calls would pile tint on tint.
    const QColor base = QGuiApplication::palette().color(QPalette::Window);
    // A light tint of the type's colour over the window colour.
    const QColor tint((base.red() * 4 + colour.red()) / 5, (base.green() * 4 + colour.green()) / 5, (base.blue() * 4 + colour.blue()) / 5);
    // For a window colour of 240, 240, 240 the Positive type gives 199, 226, 211, as the integer
    // division drops the remainders.
    pal.setColor(QPalette::Window, tint);
    setPalette(pal);
}
