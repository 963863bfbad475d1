#include "urlpicker.h"
#include "i18n.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

class UrlPicker::Private
{
public:
    QLineEdit *edit = nullptr;
    QToolButton *button = nullptr;
    mutable QFileDialog *dialog = nullptr;
    Mode mode = File;
    QString nameFilter;
    QStringList mimeTypes;
    QUrl startDir;
    // The URL last set, so that a password it holds survives the display text.
    QUrl setUrl;
    QString setText;
};

UrlPicker::UrlPicker(QWidget *parent)
    : QWidget(parent), d(new Private)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->edit = new QLineEdit(this);
    d->edit->setObjectName(QStringLiteral("urlPickerLineEdit"));
    d->edit->setClearButtonEnabled(true);
    d->button = new QToolButton(this);
    d->button->setObjectName(QStringLiteral("urlPickerButton"));
    d->button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    d->button->setToolTip(i18ndc("strova_framework", "@info:tooltip", "Open file dialog"));
    layout->addWidget(d->edit, 1);
    layout->addWidget(d->button);
    setFocusProxy(d->edit);
    connect(d->edit, &QLineEdit::textChanged, this, &UrlPicker::textChanged);
    connect(d->edit, &QLineEdit::returnPressed, this, [this] { Q_EMIT returnPressed(text()); });
    connect(d->button, &QToolButton::clicked, this, &UrlPicker::openDialog);
}

UrlPicker::UrlPicker(const QUrl &url, QWidget *parent)
    : UrlPicker(parent)
{
    setUrl(url);
}

UrlPicker::~UrlPicker()
{
    delete d;
}

QUrl UrlPicker::url() const
{
    const QString text = d->edit->text().trimmed();
    if (text.isEmpty()) {
        return QUrl();
    }
    if (!d->setText.isEmpty() && text == d->setText) {
        return d->setUrl;
    }
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        return QUrl::fromLocalFile(QDir::homePath() + text.mid(1));
    }
    if (QDir::isAbsolutePath(text)) {
        return QUrl::fromLocalFile(QDir::cleanPath(text));
    }
    if (text.contains(QLatin1String("://")) || text.startsWith(QLatin1String("file:"))) {
        return QUrl(text, QUrl::TolerantMode);
    }
    return QUrl::fromLocalFile(QDir::current().absoluteFilePath(text));
}

void UrlPicker::setUrl(const QUrl &url)
{
    const QString text = url.isEmpty() ? QString()
        : url.isLocalFile() ? url.toLocalFile() : url.toDisplayString(QUrl::RemovePassword);
    d->setUrl = url;
    d->setText = text;
    d->edit->setText(text);
}

QString UrlPicker::text() const
{
    return d->edit->text();
}

void UrlPicker::setText(const QString &text)
{
    d->setText.clear();
    d->setUrl.clear();
    d->edit->setText(text);
}

void UrlPicker::clear()
{
    setText(QString());
}

UrlPicker::Mode UrlPicker::mode() const
{
    return d->mode;
}

void UrlPicker::setMode(Mode mode)
{
    d->mode = mode;
}

QString UrlPicker::nameFilter() const
{
    return d->nameFilter;
}

void UrlPicker::setNameFilter(const QString &filter)
{
    d->nameFilter = filter;
}

QStringList UrlPicker::mimeTypeFilters() const
{
    return d->mimeTypes;
}

void UrlPicker::setMimeTypeFilters(const QStringList &mimeTypes)
{
    d->mimeTypes = mimeTypes;
}

QUrl UrlPicker::startDir() const
{
    return d->startDir;
}

void UrlPicker::setStartDir(const QUrl &dir)
{
    d->startDir = dir;
}

QString UrlPicker::placeholderText() const
{
    return d->edit->placeholderText();
}

void UrlPicker::setPlaceholderText(const QString &text)
{
    d->edit->setPlaceholderText(text);
}

QLineEdit *UrlPicker::lineEdit() const
{
    return d->edit;
}

QToolButton *UrlPicker::button() const
{
    return d->button;
}

QFileDialog *UrlPicker::fileDialog() const
{
    if (!d->dialog) {
        auto *self = const_cast<UrlPicker *>(this);
        d->dialog = new QFileDialog(self);
        d->dialog->setObjectName(QStringLiteral("urlPickerDialog"));
        d->dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        connect(d->dialog, &QDialog::accepted, self, [self] {
            const QList<QUrl> urls = self->d->dialog->selectedUrls();
            if (urls.isEmpty()) {
                return;
            }
            self->setUrl(urls.first());
            Q_EMIT self->urlSelected(urls.first());
        });
    }
    configureDialog();
    return d->dialog;
}

void UrlPicker::configureDialog() const
{
    QFileDialog *dialog = d->dialog;
    if (d->mode & Directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode((d->mode & ExistingOnly) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::ShowDirsOnly, false);
    }
    dialog->setAcceptMode((d->mode & ExistingOnly) || (d->mode & Directory) ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setSupportedSchemes((d->mode & LocalOnly) ? QStringList{QStringLiteral("file")} : QStringList());
    if (!d->mimeTypes.isEmpty()) {
        dialog->setMimeTypeFilters(d->mimeTypes);
    } else if (!d->nameFilter.isEmpty()) {
        QString filters = d->nameFilter;
        filters.replace(QLatin1Char('\n'), QLatin1String(";;"));
        dialog->setNameFilters(filters.split(QLatin1String(";;"), Qt::SkipEmptyParts));
    } else {
        dialog->setNameFilters(QStringList());
    }
    const QUrl current = url();
    if (current.isLocalFile()) {
        const QFileInfo info(current.toLocalFile());
        dialog->setDirectory(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        if (!info.isDir()) {
            dialog->selectFile(info.fileName());
        }
    } else if (d->startDir.isLocalFile()) {
        dialog->setDirectory(d->startDir.toLocalFile());
    }
}

void UrlPicker::openDialog()
{
    fileDialog()->open();
}
