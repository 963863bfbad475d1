#pragma once

#include "strova_widgets_export.h"

#include <QFlags>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QFileDialog;
class QLineEdit;
class QToolButton;

/**
 * A line edit for a file path or URL, with a button that opens a file dialog.
 *
 * The text is what the user typed; url() reads it as a URL: an absolute path
 * or "~/..." is a local file, text with a scheme is taken as it stands,
 * anything else is a path relative to the current folder. The dialog is
 * filtered by name filters or MIME types and follows the mode: one file
 * (existing or not), existing files only, a folder, local files only.
 */
class STROVA_WIDGETS_EXPORT UrlPicker : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
    Q_PROPERTY(QString nameFilter READ nameFilter WRITE setNameFilter)
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
public:
    enum ModeFlag {
        File = 0x1, ///< one file
        Directory = 0x2, ///< one folder
        ExistingOnly = 0x4, ///< only what exists
        LocalOnly = 0x8, ///< only local files
    };
    Q_DECLARE_FLAGS(Mode, ModeFlag)
    Q_FLAG(Mode)

    explicit UrlPicker(QWidget *parent = nullptr);
    explicit UrlPicker(const QUrl &url, QWidget *parent = nullptr);
    ~UrlPicker() override;

    QUrl url() const;
    void setUrl(const QUrl &url);
    QString text() const;
    void setText(const QString &text);
    void clear();

    Mode mode() const;
    void setMode(Mode mode);
    /** Name filters in the file dialog's form, one per line or separated by ";;", e.g. "Calendars (*.ics)". */
    QString nameFilter() const;
    void setNameFilter(const QString &filter);
    /** MIME-type filters such as "text/calendar"; when set they take the place of the name filters. */
    QStringList mimeTypeFilters() const;
    void setMimeTypeFilters(const QStringList &mimeTypes);
    /** The folder the dialog opens in when the text names none. */
    QUrl startDir() const;
    void setStartDir(const QUrl &dir);
    QString placeholderText() const;
    void setPlaceholderText(const QString &text);

    QLineEdit *lineEdit() const;
    QToolButton *button() const;
    /** The file dialog, set up for the current mode and filters (created on first use). */
    QFileDialog *fileDialog() const;

public Q_SLOTS:
    /** Opens the file dialog (non-modal); a choice sets the URL and emits urlSelected(). */
    void openDialog();

Q_SIGNALS:
    void textChanged(const QString &text);
    /** The user chose a location in the dialog. */
    void urlSelected(const QUrl &url);
    void returnPressed(const QString &text);

private:
    void configureDialog() const;
    class Private;
    Private *const d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UrlPicker::Mode)
