#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vx::tests {

// A PDF drawn by cairo: one page per size, each filled with one solid colour (red, green, blue, ...).
inline void writeCairoPdf(const std::string& path, const std::vector<std::pair<double, double>>& sizes) {
    static const double colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), sizes.at(0).first, sizes.at(0).second);
    cairo_t* cr = cairo_create(surface);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        cairo_pdf_surface_set_size(surface, sizes[i].first, sizes[i].second);
        const double* c = colours[i % 3];
        cairo_set_source_rgb(cr, c[0], c[1], c[2]);
        cairo_paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// A PDF of 300x400 pages that take long to draw, one per entry of `forms`: on a light blue ground
// (204, 230, 255), each paints that many times a form that paints 10,000 small rectangles through a
// nested form, so the file stays a few kilobytes while drawing a page (or any tile of it: every
// operation is read whatever part is drawn) takes about a fifth of a second per ten forms on a
// current machine. After each form comes a word in a font of its own (Helvetica, never embedded),
// which poppler looks up among the system's fonts through its process-wide state: a drawing goes
// to that state again and again until it ends.
inline void writeSlowPdf(const std::string& path, const std::vector<int>& forms) {
    std::string rects; // one hundred 3x3 squares in a few colours, spread over the page
    for (int i = 0; i < 100; ++i)
        rects += std::to_string(i % 7 / 7.0).substr(0, 4) + " " + std::to_string(i % 5 / 5.0).substr(0, 4) +
                 " 0.5 rg " + std::to_string(i * 7 % 300) + " " + std::to_string(i * 13 % 400) +
                 " 3 3 re f\n";
    std::string hundred; // the rectangles a hundred times, each a little shifted
    for (int i = 0; i < 100; ++i)
        hundred += "q 1 0 0 1 " + std::to_string(i % 5) + " " + std::to_string(i % 7) + " cm /Rects Do Q\n";
    auto stream = [](const std::string& dictionary, const std::string& data) {
        return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     stream("/Type /XObject /Subtype /Form /BBox [0 0 300 400] /Resources "
                                            "<< /XObject << /Rects 4 0 R >> >>",
                                            hundred),
                                     stream("/Type /XObject /Subtype /Form /BBox [0 0 300 400]", rects)};
    // Object numbers: the fonts from 5 on, then each page and its content.
    const int most = forms.empty() ? 0 : *std::max_element(forms.begin(), forms.end());
    std::string fonts;
    for (int i = 0; i < most; ++i) {
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        fonts += "/F" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    }
    std::string kids;
    for (const int count : forms) {
        std::string content = "0.8 0.9 1 rg 0 0 300 400 re f\n";
        for (int i = 0; i < count; ++i)
            content += "/Hundred Do\n0 g BT /F" + std::to_string(i) + " 12 Tf 20 " +
                       std::to_string(20 + i % 36 * 10) + " Td (form " + std::to_string(i) + ") Tj ET\n";
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents " +
                          std::to_string(page + 1) +
                          " 0 R /Resources << /XObject << /Hundred 3 0 R >> /Font << " + fonts + ">> >> >>");
        objects.push_back(stream("", content));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(forms.size()) + " >>";
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

// A white page with a red frame `border` points wide along its four edges, so that a picture of it
// shows whether the whole page is in sight.
inline void writeFramedPdf(const std::string& path, double width, double height, double border = 6) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_set_line_width(cr, border);
    cairo_rectangle(cr, border / 2, border / 2, width - border, height - border);
    cairo_stroke(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// A small hand-written PDF of empty pages, optionally rotated, optionally under the standard 40-bit
// security handler with the given user and owner passwords (no strings or streams need encrypting
// because the pages have no content).
struct HandPdfPage {
    int width;
    int height;
    int rotate;
};

namespace pdf_detail {

inline std::array<std::uint8_t, 16> md5(const std::string& data) {
    std::array<std::uint8_t, 16> out{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_md5(), nullptr);
    return out;
}

inline std::string rc4(const std::string& key, const std::string& data) {
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 255;
        std::swap(s[i], s[j]);
    }
    std::string out = data;
    for (std::size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 255]);
    }
    return out;
}

inline std::string padded(const std::string& password) {
    static const unsigned char pad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                          0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                          0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    std::string out = password.substr(0, 32);
    out.append(reinterpret_cast<const char*>(pad), 32 - out.size());
    return out;
}

inline std::string hex(const std::string& bytes) {
    std::string out;
    char buffer[3];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", c);
        out += buffer;
    }
    return out;
}

} // namespace pdf_detail

inline void writeHandPdf(const std::string& path, const std::vector<HandPdfPage>& pages,
                         bool encrypted = false, const std::string& userPassword = {},
                         const std::string& ownerPassword = "owner", std::uint64_t totalSize = 0) {
    using namespace pdf_detail;
    const std::string fileId(16, '\x11');
    const std::int32_t permissions = -4;
    std::string o, u;
    if (encrypted) {
        const auto ownerHash = md5(padded(ownerPassword));
        o = rc4(std::string(reinterpret_cast<const char*>(ownerHash.data()), 5), padded(userPassword));
        std::string input = padded(userPassword) + o;
        for (int i = 0; i < 4; ++i)
            input += static_cast<char>((static_cast<std::uint32_t>(permissions) >> (8 * i)) & 255);
        input += fileId;
        const auto keyHash = md5(input);
        u = rc4(std::string(reinterpret_cast<const char*>(keyHash.data()), 5), padded(""));
    }
    std::vector<std::string> objects;
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (const auto& page : pages)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) + " " +
                          std::to_string(page.height) + "] /Rotate " + std::to_string(page.rotate) +
                          " /Resources << >> >>");
    if (encrypted)
        objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + hex(o) + "> /U <" + hex(u) + "> /P " +
                          std::to_string(permissions) + " >>");
    // A wanted total size is reached with a hole of zero bytes (white space to a PDF reader) after
    // the header, so a file of hundreds of megabytes costs nothing on disk.
    const std::string header = "%PDF-1.4\n";
    auto build = [&](std::uint64_t gap) {
        std::string out;
        std::vector<std::uint64_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(header.size() + gap + out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::uint64_t xref = header.size() + gap + out.size();
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::uint64_t offset : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /ID [<" +
               hex(fileId) + "> <" + hex(fileId) + ">]";
        if (encrypted)
            out += " /Encrypt " + std::to_string(objects.size()) + " 0 R";
        out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    };
    std::uint64_t gap = 0;
    std::string rest = build(0);
    if (totalSize > header.size() + rest.size()) {
        for (int round = 0; round < 4; ++round) {
            gap = totalSize - header.size() - rest.size();
            rest = build(gap);
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << header;
    file.seekp(static_cast<std::streamoff>(header.size() + gap));
    file << rest;
}

} // namespace vx::tests
