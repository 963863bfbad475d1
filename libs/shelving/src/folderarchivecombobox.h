#pragma once

#include <QComboBox>

/**
 * Chooses how archive folders are named: "Unique" (0), "Month and year" (1)
 * or "Year" (2). Each entry carries its scheme number as item data, which is
 * what the archive settings store.
 */
class FolderArchiveComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit FolderArchiveComboBox(QWidget *parent = nullptr);

    /** Selects the entry for @p type, or the first entry when no entry has that number. */
    void setType(int type);
    /** The scheme number of the selected entry. */
    [[nodiscard]] int type() const;
};
