#pragma once

#include "common/FileKindTable.hpp"

#include <string>
#include <string_view>

namespace vx {

// The tables of file kinds: which extensions are images, text, office documents, media for the
// system player, other video or programs, which media types are images, and the row icon of an
// extension. Keys are lower-case extensions without the dot, or lower-case media types.
class USupportFile {
public:
    static FileKindTable imageMimeType();
    // Built once and shared.
    static const FileKindTable& imageExtension();
    static FileKindTable webExtension();
    static FileKindTable documentExtension();
    static FileKindTable mediasExtension();
    static FileKindTable ffmpegExtension();
    static FileKindTable execType();
    // Holds the empty text too: a file without an extension counts as text.
    static FileKindTable textExtension();
    // Extension -> icon file name among the resources.
    static FileKindTable directlyDisplayType();

    // Tests on a path's lower-cased extension.
    static bool isSystemPreview(std::string_view path);
    static bool isMoveMedia(std::string_view path);
    static bool isDocumentView(std::string_view path);
    static bool isFFMPEGMedia(std::string_view path);
    static bool isSystemEdit(std::string_view path);
    // The extension as given, letter case unchanged.
    static bool isSystemPreviewByExtension(std::string_view extension);
};

} // namespace vx
