/*
 * Reads raw message bytes back with gmime into a ParsedMail, leaving ok false when gmime cannot
 * build a message. It keeps the subject, the To, Cc and Bcc lists as text, and every header name
 * in order. Only the message's top part, or its direct children if it is multipart, are read; the
 * first unnamed text part becomes the body, and every other leaf part becomes an attachment with
 * its decoded content.
 */
#pragma once

#include <gmime/gmime.h>

#include <string>
#include <vector>

namespace vx::tests {

// A message read back with gmime, for checking what was written.
struct ParsedPart {
    std::string mimeType;
    std::string fileName;
    std::string disposition;
    std::string content;
};

struct ParsedMail {
    bool ok = false;
    std::string subject;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string textType;
    std::string text;
    std::vector<ParsedPart> attachments;
    std::vector<std::string> headerNames;
};

// The part's content is written through its data wrapper into a memory stream, which decodes the
// transfer encoding; the bytes are copied out before the stream is released.
inline std::string decodedContent(GMimePart* part) {
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return content;
}

// Returns an empty string when the list is absent or empty; FALSE asks for the addresses
// unencoded, as readable text.
inline std::string addressText(GMimeMessage* message, GMimeAddressType type) {
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    if (!list || internet_address_list_length(list) == 0)
        return {};
    gchar* text = internet_address_list_to_string(list, nullptr, FALSE);
    std::string out(text);
    g_free(text);
    return out;
}

inline ParsedMail parseMail(const std::string& bytes) {
    // gmime is initialised before any of its calls, on every parse.
    g_mime_init();
    ParsedMail mail;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // Input that is not a message yields null here, and the result keeps ok false.
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!message)
        return mail;
    mail.ok = true;
    if (const char* subject = g_mime_message_get_subject(message))
        mail.subject = subject;
    mail.to = addressText(message, GMIME_ADDRESS_TYPE_TO);
    mail.cc = addressText(message, GMIME_ADDRESS_TYPE_CC);
    mail.bcc = addressText(message, GMIME_ADDRESS_TYPE_BCC);
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    // Names are kept in order with duplicates, so a test can look for any header that should not
    // be there.
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
        mail.headerNames.push_back(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));

    auto readLeaf = [&mail](GMimeObject* object) {
        if (!GMIME_IS_PART(object))
            return;
        GMimePart* part = GMIME_PART(object);
        gchar* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
        const char* name = g_mime_part_get_filename(part);
        const char* disposition = g_mime_object_get_disposition(object);
        // Only the first text part without a file name becomes the body; a later or named text
        // part is stored as an attachment.
        if (!name && GMIME_IS_TEXT_PART(object) && mail.textType.empty()) {
            mail.textType = type;
            gchar* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
            mail.text = text;
            g_free(text);
        } else {
            mail.attachments.push_back(
                {type, name ? name : "", disposition ? disposition : "", decodedContent(part)});
        }
        g_free(type);
    };
    GMimeObject* body = g_mime_message_get_mime_part(message);
    // Only direct children are read; a nested multipart child is not a part, so readLeaf skips it.
    if (GMIME_IS_MULTIPART(body)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(body);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            readLeaf(g_mime_multipart_get_part(multipart, i));
    } else {
        readLeaf(body);
    }
    g_object_unref(message);
    return mail;
}

} // namespace vx::tests
