#pragma once

#include "onefile_ui_export.h"

#include <QString>

namespace Strova
{
/**
 * Looks up a text of the configuration form in the domain
 * "strova_singlefile_resource"; @p disambiguation, when given, is the
 * context. The generated form calls it for its texts.
 */
ONEFILE_UI_EXPORT QString singleFileResourceText(const char *text, const char *disambiguation = nullptr);
} // namespace Strova
