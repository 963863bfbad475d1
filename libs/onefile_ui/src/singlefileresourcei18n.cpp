/*
 * Forwards to the translation library with a fixed domain; there the context precedes the text.
 */
#include "singlefileresourcei18n.h"

#include <i18n.h>

namespace Strova
{

QString singleFileResourceText(const char *text, const char *disambiguation)
{
    return I18n::lookup("strova_singlefile_resource", disambiguation, text);
}

} // namespace Strova
