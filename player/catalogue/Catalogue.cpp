// The text line's view of the catalogue: a track's name, the disc's artist and title.

#include "player/catalogue/Catalogue.h"

#include "platform/Paths.h"
#include "player/test.h"

QString TForm1::CatalogueFile() const
{
    return CatalogueFileName();
}

void TForm1::ShowTrackName(quint8 n)
{
    const QString name = TIniFile(CatalogueFile()).ReadString(DiscSection, QString::number(n - 1), QStringLiteral("No Name"));
    ShowText(QStringLiteral("Track ") + QString::number(n) + QLatin1Char(' ') + name);
}

void TForm1::ShowDiscTitle()
{
    const TIniFile catalogue(CatalogueFile());
    const QString artist = catalogue.ReadString(DiscSection, QStringLiteral("artist"), QStringLiteral("Unknow"));
    const QString title = catalogue.ReadString(DiscSection, QStringLiteral("title"), QStringLiteral("Unknow"));
    ShowText(QStringLiteral("Artist ") + artist + QStringLiteral("  Title ") + title);
}
