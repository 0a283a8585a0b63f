/*
 * Tests for EpubReader that build books in temporary folders, either zipped and then unpacked or
 * written file by file, and check what the reader exposes. Constructing a reader reads
 * META-INF/container.xml at once, but the metadata, manifest, spine and guide stay empty until
 * parser() runs. Most cases check that nothing leading outside the book root is read or resolved.
 * That covers parent steps, absolute paths, URLs, percent-encoded dots and symbolic links.
 */
#include "viewers/EpubReader.hpp"

#include "common/TempFolder.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipUnpacker.hpp"
#include "framework/archive/ZipWriteStream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vx {
namespace {

using ::testing::ElementsAre;
using tests::TempFolder;
namespace fs = std::filesystem;

// Names OEBPS/content.opf as the package, so the hrefs below resolve against the book's OEBPS
// folder.
const char* const kContainer = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>)";

// Mixes good entries with bad ones. There are duplicate ids, a missing or empty id, hrefs that
// climb out of the book, an absolute path, a URL, a non-dc metadata prefix and an itemref without
// idref. The first test lists which of these survive.
const char* const kPackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>A Winter Walk</dc:title>
    <dc:creator>First Author</dc:creator>
    <dc:creator>Second Author</dc:creator>
    <opf:publisher>Not read: another prefix</opf:publisher>
    <dc:language>en</dc:language>
  </metadata>
  <manifest>
    <item id="ch1" href="Text/ch1.xhtml" media-type="application/xhtml+xml"/>
    <item id="ch2" href="Text/wrong.xhtml" media-type="application/xhtml+xml"/>
    <item id="ch2" href="Text/ch2.xhtml" media-type="application/xhtml+xml"/>
    <item href="Text/no-id.xhtml" media-type="application/xhtml+xml"/>
    <item id="" href="Text/empty-id.xhtml"/>
    <item id="cover" href="../Images/cover.png"/>
    <item id="up" href="../../outside.xhtml" media-type="application/xhtml+xml"/>
    <item id="abs" href="/etc/passwd" media-type="text/plain"/>
    <item id="escaped" href="%2e%2e/%2E%2E/outside.xhtml" media-type="text/plain"/>
    <item id="remote" href="http://example.com/style.css" media-type="text/css"/>
    <item id="ch1" href="../../../replaced-from-outside.xhtml" media-type="text/plain"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="ch1"/>
    <itemref linear="no"/>
    <itemref idref="ch2"/>
    <itemref idref="not-in-manifest"/>
    <itemref idref="up"/>
  </spine>
  <guide>
    <reference type="text" title="Start" href="Text/ch1.xhtml#start"/>
    <reference type="cover" href="../Images/cover.png"/>
    <reference type="toc" title="Away" href="../../toc.xhtml"/>
    <reference type="loi" title="Here" href="#top"/>
  </guide>
</package>)";

// Writes the entries in the given order. Each stream is finished before the next entry opens, and
// the archive is closed so the file is complete before anyone unpacks it.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipFile zip(path, ZipFile::ZipFileModeCreate);
    for (const auto& [name, content] : entries) {
        auto stream = zip.writeFileInZipWithName(name, 6);
        stream->writeData(content.data(), content.size());
        stream->finishedWriting();
    }
    zip.close();
}

TEST(EpubReaderTest, ReadsAnUnpackedBookAndIgnoresWhatLeadsOutsideIt) {
    TempFolder temp;
    const std::string book = temp.path("book.epub");
    // The last entry climbs two folders up from wherever the archive is unpacked.
    writeZip(book, {{"mimetype", "application/epub+zip"},
                    {"META-INF/container.xml", kContainer},
                    {"OEBPS/content.opf", kPackage},
                    {"OEBPS/Text/ch1.xhtml", "<html/>"},
                    {"OEBPS/Text/ch2.xhtml", "<html/>"},
                    {"Images/cover.png", "png"},
                    {"../../outside.xhtml", "must not be written"}});
    // The cache is temp/cache/Epub/book, so "../../outside.xhtml" would land at
    // temp/cache/outside.xhtml, which the checks below look for.
    const std::string cache = temp.folder("cache/Epub/book");
    // The unpacking refuses the escaping entry and writes the rest.
    EXPECT_FALSE(ZipUnpacker::unzipFileAtPath(book, cache));
    EXPECT_FALSE(fs::exists(temp.path("outside.xhtml")));
    EXPECT_FALSE(fs::exists(temp.path("cache/outside.xhtml")));

    // The container fields are available straight after construction, with no parser() call.
    EpubReader reader(cache);
    EXPECT_EQ(reader.containFullPath(), "OEBPS/content.opf");
    EXPECT_EQ(reader.containMediaType(), "application/oebps-package+xml");
    EXPECT_EQ(reader.getMetaInfPath(), cache + "/META-INF");
    EXPECT_EQ(reader.packagePath(), cache + "/OEBPS/content.opf");
    EXPECT_TRUE(reader.manifestItemDict().empty()) << "read only when asked";
    reader.parser();

    // Only dc-prefixed elements are kept. Of the two dc:creator values, the map holds the first
    // one.
    EXPECT_EQ(reader.metadataInfo(), (std::map<std::string, std::string>{
                                         {"dc:title", "A Winter Walk"},
                                         {"dc:creator", "First Author"},
                                         {"dc:language", "en"},
                                     }));
    // ch2 comes from its second entry. The later ch1 entry, which climbs outside, does not replace
    // the first. Items with no id or an empty id are dropped, as are those leaving the book (up,
    // abs, escaped, remote). cover stays because OEBPS/../Images is still inside. A missing
    // media-type becomes an empty string.
    EXPECT_EQ(reader.manifestItemDict(), (std::map<std::string, EpubManifestItem>{
                                             {"ch1", {"Text/ch1.xhtml", "ch1", "application/xhtml+xml"}},
                                             {"ch2", {"Text/ch2.xhtml", "ch2", "application/xhtml+xml"}},
                                             {"cover", {"../Images/cover.png", "cover", ""}},
                                         }));
    // The spine is not filtered against the manifest, so "not-in-manifest" and "up" stay. Only the
    // itemref without idref is dropped.
    EXPECT_THAT(reader.spalItemList(), ElementsAre("ch1", "ch2", "not-in-manifest", "up"));
    // The toc reference "../../toc.xhtml" is dropped. A fragment-only href and a missing title
    // (stored as "") are kept.
    EXPECT_THAT(reader.guideList(), ElementsAre(EpubGuideReference{"Text/ch1.xhtml#start", "text", "Start"},
                                                EpubGuideReference{"../Images/cover.png", "cover", ""},
                                                EpubGuideReference{"#top", "loi", "Here"}));
    // Resolution starts from the package's folder and drops any fragment. For example, OEBPS +
    // "../Images/cover.png" gives cache/Images/cover.png.
    EXPECT_EQ(reader.fullPathForHref("../Images/cover.png"), cache + "/Images/cover.png");
    EXPECT_EQ(reader.fullPathForHref("Text/ch1.xhtml#start"), cache + "/OEBPS/Text/ch1.xhtml");
}

// A bare "<package/>" is enough, because href resolution needs only the package path, not
// parser().
TEST(EpubReaderTest, HrefsResolveOnlyInsideTheBook) {
    TempFolder temp;
    const std::string book = temp.folder("book");
    temp.write("book/META-INF/container.xml", kContainer);
    temp.write("book/OEBPS/content.opf", "<package/>");
    temp.folder("elsewhere");
    // The link sits inside the book but points outside it, so a lexical check alone would wrongly
    // accept "Linked/x.xhtml".
    temp.link("book/OEBPS/Linked", temp.path("elsewhere"));
    EpubReader reader(book);

    // An empty full means the reader refuses the href.
    struct Case {
        std::string href;
        std::optional<std::string> full;
    };
    // "%20" decodes to a space and "#p2" is dropped. "../mimetype" reaches the book root and is
    // accepted. ".." names the root folder itself and is refused. "%2E%2E" is decoded before the
    // escape check.
    const Case cases[] = {
        {"Text/a.xhtml", book + "/OEBPS/Text/a.xhtml"},
        {"Text/a%20b.xhtml#p2", book + "/OEBPS/Text/a b.xhtml"},
        {"Text/../Styles/s.css", book + "/OEBPS/Styles/s.css"},
        {"../mimetype", book + "/mimetype"},
        {"../..", std::nullopt},
        {"..", std::nullopt},
        {"../../elsewhere/x", std::nullopt},
        {"%2E%2E/%2E%2E/x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://example.com/x", std::nullopt},
        {"Linked/x.xhtml", std::nullopt},
        {"", std::nullopt},
        {"#only-a-fragment", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader.fullPathForHref(c.href), c.full) << c.href;
}

TEST(EpubReaderTest, AContainerThatNamesNoPackageInsideTheBookLeavesItEmpty) {
    const char* const withoutRootfile = "<container><rootfiles></rootfiles></container>";
    struct Case {
        const char* name;
        std::optional<std::string> container; // none: no container file at all
        std::optional<std::string> fullPath;
    };
    // Builds a container whose single rootfile names the given path.
    const auto containerFor = [](const std::string& path) {
        return "<container><rootfiles><rootfile full-path=\"" + path +
               "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
    };
    // "package missing" keeps its path even though no file exists. In every other case
    // containFullPath has no value.
    const Case cases[] = {
        {"no container", std::nullopt, std::nullopt},
        {"no rootfile", std::string(withoutRootfile), std::nullopt},
        {"package missing", containerFor("OEBPS/missing.opf"), "OEBPS/missing.opf"},
        {"parent folder", containerFor("../outside/content.opf"), std::nullopt},
        {"absolute", containerFor("OUTSIDE/content.opf"), std::nullopt},
        {"through a link", containerFor("Linked/content.opf"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so files and links from one case cannot leak into the
        // next.
        TempFolder temp;
        const std::string book = temp.folder("book");
        // A complete package waits outside the book, so reading it would show up.
        const std::string outside = temp.write("outside/content.opf", kPackage);
        // This link is what makes "Linked/content.opf" reach the outside package.
        temp.link("book/Linked", temp.path("outside"));
        if (c.container) {
            std::string container = *c.container;
            // "OUTSIDE/content.opf" is a placeholder swapped for the absolute path of the outside
            // package. 19 is its length: 7 for OUTSIDE, 1 for the slash, 11 for content.opf.
            const auto at = container.find("OUTSIDE/content.opf");
            if (at != std::string::npos)
                container.replace(at, 19, outside);
            temp.write("book/META-INF/container.xml", container);
        }
        EpubReader reader(book);
        reader.parser();
        EXPECT_EQ(reader.containFullPath(), c.fullPath);
        // Even with a path set, as in "package missing", nothing is read, so all four collections
        // stay empty.
        EXPECT_TRUE(reader.metadataInfo().empty());
        EXPECT_TRUE(reader.manifestItemDict().empty());
        EXPECT_TRUE(reader.spalItemList().empty());
        EXPECT_TRUE(reader.guideList().empty());
    }
}

TEST(EpubReaderTest, ADamagedPackageGivesWhatCanBeRead) {
    struct Case {
        const char* name;
        std::string package;
        std::size_t items;
    };
    const std::string good = kPackage;
    // Cutting kPackage just before id="cover" leaves five whole items plus a half-open tag. Two of
    // them are expected, ch1 and the second ch2, so entries parsed before the break are kept.
    const Case cases[] = {
        {"empty file", "", 0},
        {"not XML", std::string(4000, '\x01') + "<<<>>>&&&", 0},
        {"cut inside the manifest", good.substr(0, good.find("id=\"cover\"")), 2},
        {"no sections", "<package><unknown/></package>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string book = temp.folder("book");
        temp.write("book/META-INF/container.xml", kContainer);
        temp.write("book/OEBPS/content.opf", c.package);
        EpubReader reader(book);
        reader.parser();
        // Only the manifest size is compared. A package that is empty, not XML, or has no known
        // sections should yield zero items without failing.
        EXPECT_EQ(reader.manifestItemDict().size(), c.items);
    }
}

} // namespace
} // namespace vx
