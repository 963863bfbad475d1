/*
 * Supplies only construction and destruction; concrete widgets decide what is valid.
 */
#include "singlefilevalidatingwidget.h"

namespace Strova
{

SingleFileValidatingWidget::SingleFileValidatingWidget(QWidget *parent)
    : QWidget(parent)
{
}

SingleFileValidatingWidget::~SingleFileValidatingWidget() = default;

} // namespace Strova
