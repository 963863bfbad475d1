/*
 * Moves values between the named widgets of a form and the items of a schema. addWidget() finds
 * the widgets, looks up their items and wires their change signals to widgetModified(); the other
 * methods walk the bound widgets still alive and go through the same helpers to read, write and
 * compare them. Comparisons first bring both sides to the item's type. The schema and its items
 * are held as plain pointers, so they have to stay alive for as long as the binder is used.
 */
#include "settingsdialogbinder.h"
#include "settingsschema.h"
#include "urlpicker.h"
#include "widgetslogging.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QWidget>

namespace {

const QLatin1String Prefix("setting_");

// A new kind of widget has to be added here, in widgetValue(), in setWidgetValue() and to the
// connections in addWidget(). If one is missed, the widget is refused, or its value isn't read,
// shown or reported.
bool isSupported(QWidget *w)
{
    return qobject_cast<UrlPicker *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QSpinBox *>(w)
        || qobject_cast<QDoubleSpinBox *>(w) || qobject_cast<QComboBox *>(w)
        || (qobject_cast<QAbstractButton *>(w) && qobject_cast<QAbstractButton *>(w)->isCheckable());
}

// An empty URL falls back to the trimmed text. A local file is stored as its plain path, anything
// else as the full URL string.
QString urlToSetting(const QUrl &url, const QString &text)
{
    if (url.isEmpty()) {
        return text.trimmed();
    }
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// The widget's value, as the item's type.
QVariant widgetValue(QWidget *w, const SettingsSchema::Item *item)
{
    // The result still has the type natural to the widget, such as text from a line edit on a
    // number item; callers pass it through normalised().
    const bool isString = item->typeId() == QMetaType::QString;
    if (auto *picker = qobject_cast<UrlPicker *>(w)) {
        if (item->typeId() == QMetaType::QUrl) {
            return picker->url();
        }
        return urlToSetting(picker->url(), picker->text());
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        return edit->text();
    }
    if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        return spin->value();
    }
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        return spin->value();
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        return isString ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        return button->isChecked();
    }
    return QVariant();
}

void setWidgetValue(QWidget *w, const SettingsSchema::Item *item, const QVariant &value)
{
    if (auto *picker = qobject_cast<UrlPicker *>(w)) {
        if (item->typeId() == QMetaType::QUrl) {
            picker->setUrl(value.toUrl());
        } else {
            picker->setText(value.toString());
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(value.toString());
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        // The box clamps to its own range: with a maximum of 99, a setting of 150 shows as 99, and
        // hasChanged() then reports a difference.
        spin->setValue(value.toInt());
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        spin->setValue(value.toDouble());
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (item->typeId() == QMetaType::QString) {
            // Text that isn't in the list goes into the edit field of an editable combo box; any
            // other combo box keeps its selection.
            const int index = combo->findText(value.toString());
            if (index >= 0) {
                combo->setCurrentIndex(index);
            } else if (combo->isEditable()) {
                combo->setEditText(value.toString());
            }
        } else {
            combo->setCurrentIndex(value.toInt());
        }
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->setChecked(value.toBool());
    }
}

// The value a widget would hold for @p value, for comparisons.
QVariant normalised(const SettingsSchema::Item *item, QVariant value)
{
    // Lets "42" from a line edit equal the number 42 of an int item. Text that can't be converted
    // becomes the type's default value, so "abc" counts as 0 there.
    if (value.metaType().id() != item->typeId()) {
        value.convert(QMetaType(item->typeId()));
    }
    return value;
}

} // namespace

// The list keeps the order of binding and its pointers turn null when a widget dies; the hash
// gives the item of a live widget. A widget is entered in both together, which is why the methods
// use the looked-up item without a null check.
class SettingsDialogBinder::Private
{
public:
    SettingsSchema *schema = nullptr;
    QList<QPointer<QWidget>> widgets;
    QHash<QWidget *, SettingsSchema::Item *> items;
};

SettingsDialogBinder::SettingsDialogBinder(QWidget *form, SettingsSchema *schema)
    : QObject(form), d(new Private)
{
    d->schema = schema;
    addWidget(form);
}

SettingsDialogBinder::~SettingsDialogBinder()
{
    delete d;
}

SettingsSchema *SettingsDialogBinder::schema() const
{
    return d->schema;
}

bool SettingsDialogBinder::addWidget(QWidget *page)
{
    if (!page || !d->schema) {
        return false;
    }
    QList<QWidget *> candidates{page};
    candidates += page->findChildren<QWidget *>();
    bool bound = false;
    for (QWidget *w : std::as_const(candidates)) {
        const QString name = w->objectName();
        // Skipping widgets already bound lets a page be added again, after it has gained widgets,
        // without doubling the signal connections.
        if (!name.startsWith(Prefix) || d->items.contains(w)) {
            continue;
        }
        const QString key = name.mid(Prefix.size());
        SettingsSchema::Item *item = d->schema->findItem(key);
        if (!item) {
            qCWarning(STROVA_WIDGETS_LOG) << "no setting" << key << "for widget" << name;
            continue;
        }
        if (!isSupported(w)) {
            qCWarning(STROVA_WIDGETS_LOG) << "widget" << name << "of type" << w->metaObject()->className() << "cannot edit a setting";
            continue;
        }
        d->widgets.append(w);
        d->items.insert(w, item);
        // Without this, a new widget created at the address of a deleted one would be taken for
        // already bound.
        connect(w, &QObject::destroyed, this, [this, w] { d->items.remove(w); });
        bound = true;
        if (auto *picker = qobject_cast<UrlPicker *>(w)) {
            connect(picker, &UrlPicker::textChanged, this, &SettingsDialogBinder::widgetModified);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            connect(edit, &QLineEdit::textChanged, this, &SettingsDialogBinder::widgetModified);
        } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            connect(spin, &QSpinBox::valueChanged, this, &SettingsDialogBinder::widgetModified);
        } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
            connect(spin, &QDoubleSpinBox::valueChanged, this, &SettingsDialogBinder::widgetModified);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // Selecting an entry and typing into an editable combo box are reported by different
            // signals, so both are needed; one selection can therefore raise widgetModified()
            // twice.
            connect(combo, &QComboBox::currentIndexChanged, this, &SettingsDialogBinder::widgetModified);
            connect(combo, &QComboBox::editTextChanged, this, &SettingsDialogBinder::widgetModified);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            connect(button, &QAbstractButton::toggled, this, &SettingsDialogBinder::widgetModified);
        }
    }
    return bound;
}

QList<QWidget *> SettingsDialogBinder::boundWidgets() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : d->widgets) {
        if (w) {
            out.append(w);
        }
    }
    return out;
}

QWidget *SettingsDialogBinder::widget(const QString &key) const
{
    for (QWidget *w : boundWidgets()) {
        // With several widgets on one key, the one bound first is returned.
        if (d->items.value(w)->name() == key) {
            return w;
        }
    }
    return nullptr;
}

bool SettingsDialogBinder::hasChanged() const
{
    for (QWidget *w : boundWidgets()) {
        const SettingsSchema::Item *item = d->items.value(w);
        if (normalised(item, widgetValue(w, item)) != normalised(item, item->property())) {
            return true;
        }
    }
    return false;
}

bool SettingsDialogBinder::isDefault() const
{
    // Locked settings count here too, though updateWidgetsDefault() passes over them, so this can
    // stay false after that call. With nothing bound it is true.
    for (QWidget *w : boundWidgets()) {
        const SettingsSchema::Item *item = d->items.value(w);
        if (normalised(item, widgetValue(w, item)) != normalised(item, item->defaultValue())) {
            return false;
        }
    }
    return true;
}

void SettingsDialogBinder::updateWidgets()
{
    for (QWidget *w : boundWidgets()) {
        const SettingsSchema::Item *item = d->items.value(w);
        // Keeps loading from looking like an edit by the user. Other listeners to the widget's
        // signals don't hear of the new value either.
        const QSignalBlocker blocker(w);
        setWidgetValue(w, item, item->property());
        if (item->isImmutable()) {
            w->setEnabled(false);
        }
    }
}

void SettingsDialogBinder::updateWidgetsDefault()
{
    for (QWidget *w : boundWidgets()) {
        const SettingsSchema::Item *item = d->items.value(w);
        if (!item->isImmutable()) {
            // Signals are left on here, unlike in updateWidgets(): the widgets may now differ from
            // the settings, and widgetModified() lets the dialog notice.
            setWidgetValue(w, item, item->defaultValue());
        }
    }
}

void SettingsDialogBinder::updateSettings()
{
    bool changed = false;
    for (QWidget *w : boundWidgets()) {
        SettingsSchema::Item *item = d->items.value(w);
        if (item->isImmutable()) {
            continue;
        }
        const QVariant value = normalised(item, widgetValue(w, item));
        if (value != normalised(item, item->property())) {
            // Items whose value is unchanged aren't touched, and if none differs, neither save()
            // nor settingsChanged() follows.
            item->setProperty(value);
            changed = true;
        }
    }
    if (changed) {
        // By now the items hold the new values, even if saving fails; a failure is logged and
        // withholds settingsChanged().
        if (!d->schema->save()) {
            qCWarning(STROVA_WIDGETS_LOG) << "settings could not be saved:" << d->schema->config()->lastErrorText();
            return;
        }
        Q_EMIT settingsChanged();
    }
}
