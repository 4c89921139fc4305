#include "src/entry/BuiltInFonts.h"

#include <QFontDatabase>
#include <QString>

namespace {

const char *const kFonts[] = {
    ":/assets/fonts/OpenSans-Regular.ttf",
    ":/assets/fonts/OpenSans-SemiBold.ttf",
    ":/assets/fonts/FontAwesomeFreeSolid.otf",
    ":/assets/fonts/ChivoMono-VariableFont_wght.ttf",
    ":/assets/fonts/BebasNeue-Regular.ttf",
    ":/assets/fonts/BarlowCondensed-Regular.ttf",
    ":/assets/fonts/BarlowCondensed-SemiBold.ttf",
    ":/assets/fonts/Oswald-VariableFont_wght.ttf",
    ":/assets/fonts/RobotoCondensed-VariableFont_wght.ttf",
    ":/assets/fonts/SairaCondensed-Regular.ttf",
    ":/assets/fonts/SairaCondensed-SemiBold.ttf",
    ":/assets/fonts/Teko-VariableFont_wght.ttf",
};

} // namespace

void registerBuiltInFonts()
{
    for (const char *font : kFonts)
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));
}
