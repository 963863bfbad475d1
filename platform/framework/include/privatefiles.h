#pragma once

#include "strova_framework_export.h"

#include <QString>

/**
 * Files that hold mail, account addresses or sync state belong to their
 * owner alone: files 0600, folders 0700, whatever the umask, as mail
 * programs keep them.
 */
namespace Strova::PrivateFiles {

/**
 * Creates @p path and every missing folder above it, each for its owner
 * alone. Folders that already exist keep their mode.
 */
STROVA_FRAMEWORK_EXPORT bool makePath(const QString &path);

/**
 * Creates @p path as an empty file for its owner alone when it is missing.
 * An existing file is left as it is, or with @p tighten made its owner's
 * alone. On failure errno tells why.
 */
STROVA_FRAMEWORK_EXPORT bool createFile(const QString &path, bool tighten);

} // namespace Strova::PrivateFiles
