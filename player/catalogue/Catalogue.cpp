// The text line's view of the catalogue: a track's name, the disc's artist and
// title. Where the catalogue names nothing, the disc's own CD-Text does; nothing
// of it is written to the catalogue here.

#include "player/catalogue/Catalogue.h"

#include "platform/Paths.h"
#include "player/test.h"

namespace {

std::optional<QString> ReadName(const QString& file, const QString& section, const QString& key)
{
    const TIniFile catalogue(file);
    if (!catalogue.ValueExists(section, key))
        return std::nullopt;
    return catalogue.ReadString(section, key, QString());
}

std::optional<QString> NonEmpty(const QString& name)
{
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

} // namespace

QString TForm1::CatalogueFile() const
{
    return CatalogueFileName();
}

QString TForm1::CdTextName(quint8 track) const
{
    if (!UseCdText || !cdText_ || cdTextSection_ != DiscSection)
        return {};
    if (track == 0)
        return cdText_->title;
    const auto it = cdText_->tracks.find(track);
    return it == cdText_->tracks.end() ? QString() : it->second;
}

QString TForm1::CdTextArtist() const
{
    if (!UseCdText || !cdText_ || cdTextSection_ != DiscSection)
        return {};
    return cdText_->artist;
}

std::optional<QString> TForm1::TrackName(quint8 n) const
{
    if (std::optional<QString> name = ReadName(CatalogueFile(), DiscSection, QString::number(n - 1)))
        return name;
    return NonEmpty(CdTextName(n));
}

std::optional<QString> TForm1::DiscArtist() const
{
    if (std::optional<QString> name = ReadName(CatalogueFile(), DiscSection, QStringLiteral("artist")))
        return name;
    return NonEmpty(CdTextArtist());
}

std::optional<QString> TForm1::DiscTitle() const
{
    if (std::optional<QString> name = ReadName(CatalogueFile(), DiscSection, QStringLiteral("title")))
        return name;
    return NonEmpty(CdTextName(0));
}

QString TForm1::TrackLine(quint8 n) const
{
    return QStringLiteral("Track ") + QString::number(n) + QLatin1Char(' ')
        + TrackName(n).value_or(QStringLiteral("No Name"));
}

QString TForm1::TitleLine() const
{
    return QStringLiteral("Artist ") + DiscArtist().value_or(QStringLiteral("Unknow")) + QStringLiteral("  Title ")
        + DiscTitle().value_or(QStringLiteral("Unknow"));
}

void TForm1::ShowTrackName(quint8 n)
{
    RequestCdText();
    ShowNamedLine(n, TrackLine(n));
}

void TForm1::ShowDiscTitle()
{
    RequestCdText();
    ShowNamedLine(0, TitleLine());
}

void TForm1::RequestCdText()
{
    if (!UseCdText || DiscSection.isEmpty() || cdTextSection_ == DiscSection)
        return;
    cdTextSection_ = DiscSection;
    cdText_.reset();
    environment_.platform.ReadCdText(Cdrom1->Drive(), this,
        [this, section = DiscSection](
            std::optional<platform::CdText> text) { CdTextArrived(section, std::move(text)); });
}

void TForm1::CdTextArrived(const QString& section, std::optional<platform::CdText> text)
{
    if (section != cdTextSection_)
        return;
    cdText_ = std::move(text);
    if (cdText_ && section == DiscSection)
        emit Changed(TDeckChange::Track); // the names the disc carries are the track's too
    // Only a line that still shows this disc's names is shown again, and only when
    // the names change it, so the scroll does not restart for nothing.
    if (!cdText_ || section != DiscSection || namedTrack_ < 0 || textLine_ != namedLine_)
        return;
    const QString line = namedTrack_ == 0 ? TitleLine() : TrackLine(static_cast<quint8>(namedTrack_));
    if (line != textLine_)
        ShowNamedLine(namedTrack_, line);
}

void TForm1::ShowNamedLine(int track, const QString& line)
{
    namedTrack_ = track;
    namedLine_ = line;
    ShowText(line);
}
