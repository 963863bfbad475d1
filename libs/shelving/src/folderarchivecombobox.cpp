/*
 * Pairs each translated label with a scheme number, so that setting and reading the selection go
 * by number and do not depend on the language.
 */
#include "folderarchivecombobox.h"

#include "archiveaccountsettings.h"
#include "i18n.h"

FolderArchiveComboBox::FolderArchiveComboBox(QWidget *parent)
    : QComboBox(parent)
{
    addItem(i18ndc("shelving", "@item:inlistbox for option \"Archive folder name\"", "Unique"), int(ArchiveAccountSettings::UniqueFolder));
    addItem(i18ndc("shelving", "@item:inlistbox for option \"Archive folder name\"", "Month and year"), int(ArchiveAccountSettings::FolderByMonths));
    addItem(i18ndc("shelving", "@item:inlistbox for option \"Archive folder name\"", "Year"), int(ArchiveAccountSettings::FolderByYears));
}

void FolderArchiveComboBox::setType(int type)
{
    // findData() gives -1 for an unknown number: type 7 selects index 0, and type() then returns
    // 0.
    const int index = findData(type);
    setCurrentIndex(index < 0 ? 0 : index);
}

int FolderArchiveComboBox::type() const
{
    return currentData().toInt();
}
