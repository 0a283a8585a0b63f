#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx {

struct EpubManifestItem {
    std::string href; // as written, relative to the package file's folder
    std::string id;
    std::string mediaType;
    friend bool operator==(const EpubManifestItem&, const EpubManifestItem&) = default;
};

struct EpubGuideReference {
    std::string href;
    std::string type;
    std::string title;
    friend bool operator==(const EpubGuideReference&, const EpubGuideReference&) = default;
};

// Reads an e-book already unpacked into a folder: the container names the package file, which gives
// the metadata, the manifest, the reading order and the guide. Every path taken from the book is
// checked to stay inside the book's folder: a package file or item that would lead outside (an
// absolute path, a URL with a scheme, ".." steps or a link) is ignored, as if it were not written.
class EpubReader {
public:
    // The metadata elements read, in this order, by their literal names.
    static const std::vector<std::string>& metadataNames();

    // Reads the container at once.
    explicit EpubReader(const std::string& folder);

    std::string getMetaInfPath() const;
    void parserContain();
    // Reads the package file; called once after construction.
    void parser();

    // Where an href of the package file (relative to its folder; a "#fragment" is dropped and
    // %-escapes are decoded) lies in the book folder; none when it would lead outside.
    std::optional<std::string> fullPathForHref(const std::string& href) const;
    // The package file's full path; none while the container named none (or none inside).
    std::optional<std::string> packagePath() const;

    const std::map<std::string, std::string>& metadataInfo() const { return metadataInfo_; }
    const std::map<std::string, EpubManifestItem>& manifestItemDict() const { return manifestItemDict_; }
    const std::vector<std::string>& spalItemList() const { return spalItemList_; }
    const std::vector<EpubGuideReference>& guideList() const { return guideList_; }
    const std::optional<std::string>& containFullPath() const { return containFullPath_; }
    const std::optional<std::string>& containMediaType() const { return containMediaType_; }
    const std::string& folder() const { return folder_; }

private:
    // An href with a path part that fullPathForHref refuses; an empty one ("", "#top") names nothing.
    bool leadsOutside(const std::string& href) const;

    std::map<std::string, std::string> metadataInfo_;
    std::map<std::string, EpubManifestItem> manifestItemDict_;
    std::vector<std::string> spalItemList_;
    std::vector<EpubGuideReference> guideList_;
    std::optional<std::string> containFullPath_;
    std::string folder_;
    std::optional<std::string> containMediaType_;
};

} // namespace vx
