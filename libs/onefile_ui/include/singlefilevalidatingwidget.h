#pragma once

#include "onefile_ui_export.h"

#include <QWidget>

namespace Strova
{

/**
 * The base of extra widgets that a single-file resource's settings page adds
 * below the common fields (SingleFileResourceConfigWidgetBase::appendWidget()).
 * Emit changed() whenever isValid() may give another answer; the page then
 * decides again whether the dialog may be accepted.
 */
class ONEFILE_UI_EXPORT SingleFileValidatingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SingleFileValidatingWidget(QWidget *parent = nullptr);
    ~SingleFileValidatingWidget() override;

    /** Whether the widget's content allows the dialog to be accepted. */
    virtual bool isValid() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace Strova
