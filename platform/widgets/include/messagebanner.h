#pragma once

#include "strova_widgets_export.h"

#include <QFrame>

class QLabel;

/**
 * An inline message strip: an icon, a text (rich text allowed, links are
 * reported through linkActivated()) and an optional close button, coloured
 * by its type. animatedShow() and animatedHide() slide it open and shut
 * when animations are on and the strip is on screen; otherwise they show or
 * hide it at once. Either way showAnimationFinished() or
 * hideAnimationFinished() follows.
 */
class STROVA_WIDGETS_EXPORT MessageBanner : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(MessageType messageType READ messageType WRITE setMessageType)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool closeButtonVisible READ isCloseButtonVisible WRITE setCloseButtonVisible)
    Q_PROPERTY(bool animated READ isAnimated WRITE setAnimated)
public:
    enum MessageType { Positive, Information, Warning, Error };
    Q_ENUM(MessageType)

    explicit MessageBanner(QWidget *parent = nullptr);
    explicit MessageBanner(const QString &text, QWidget *parent = nullptr);
    ~MessageBanner() override;

    QString text() const;
    void setText(const QString &text);
    MessageType messageType() const;
    void setMessageType(MessageType type);
    bool wordWrap() const;
    void setWordWrap(bool wrap);
    bool isCloseButtonVisible() const;
    void setCloseButtonVisible(bool visible);
    bool isAnimated() const;
    void setAnimated(bool animated);
    /** Length of the slide in milliseconds (default 150). */
    int animationDuration() const;
    void setAnimationDuration(int milliseconds);

    bool isShowAnimationRunning() const;
    bool isHideAnimationRunning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void animatedShow();
    void animatedHide();

Q_SIGNALS:
    void linkActivated(const QString &link);
    void showAnimationFinished();
    void hideAnimationFinished();

private:
    void updateLook();
    class Private;
    Private *const d;
};
