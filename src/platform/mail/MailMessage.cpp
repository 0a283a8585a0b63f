/*
 * Turns a MailMessage into MIME bytes with GMime. Header texts lose their control bytes and are
 * made valid UTF-8, and recipients are parsed into the message's address lists. The body becomes a
 * text part, sent alone or first in a multipart/mixed followed by one base64 part per attachment.
 * GPtr holders drop this code's references once the GMime containers hold their own.
 */
#include "platform/mail/MailMessage.hpp"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace vx::platform::mail {
namespace {

// GMime must be initialised before use, and call_once also covers two threads building their first
// message at the same time.
void initialiseMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Releases one GObject reference, so a GPtr owns the reference that its creating call returned.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Invalid UTF-8 sequences come back replaced by U+FFFD, and GLib's string is copied into a
// std::string and then freed.
std::string validUtf8(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Header values are single lines; every control character becomes a blank.
std::string headerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Only ASCII controls and DEL are replaced, so no multibyte UTF-8 sequence is split:
        // "Hi\r\nBcc: x" becomes "Hi  Bcc: x".
        if (byte < 0x20 || byte == 0x7f)
            c = ' ';
    }
    return validUtf8(out);
}

void addAddresses(GMimeMessage* message, GMimeAddressType type, const std::vector<std::string>& addresses) {
    // This list is borrowed from the message. One string may parse to several addresses, which are
    // all appended, and a string that gives no list is skipped.
    InternetAddressList* target = g_mime_message_get_addresses(message, type);
    for (const auto& address : addresses) {
        const std::string clean = headerText(address);
        GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, clean.c_str()));
        if (parsed)
            internet_address_list_append(target, parsed.get());
    }
}

GMimeObject* textPart(const MailMessage& message) {
    // The caller owns the single reference to the returned object.
    GMimeTextPart* text = g_mime_text_part_new_with_subtype(message.bodyIsHTML ? "html" : "plain");
    const std::string body = validUtf8(message.body);
    g_mime_text_part_set_text(text, body.c_str());
    return GMIME_OBJECT(text);
}

GMimeObject* attachmentPart(const MailAttachment& attachment) {
    GMimePart* part = g_mime_part_new();
    const std::string mimeType = headerText(attachment.mimeType);
    GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, mimeType.c_str()));
    // Falls back when parsing fails, when it gives no type or no subtype, or when the text has no
    // slash: "image" alone becomes application/octet-stream.
    if (!type || !g_mime_content_type_get_media_type(type.get()) ||
        !g_mime_content_type_get_media_subtype(type.get()) || mimeType.find('/') == std::string::npos)
        type.reset(g_mime_content_type_new("application", "octet-stream"));
    g_mime_object_set_content_type(GMIME_OBJECT(part), type.get());
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
    const std::string name = sanitizeAttachmentName(attachment.fileName);
    g_mime_part_set_filename(part, name.c_str());

    // An empty vector may have no buffer at all, so it gets a plain empty stream instead of a
    // pointer from data().
    GPtr<GMimeStream> stream(
        attachment.data.empty()
            ? g_mime_stream_mem_new()
            : g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(attachment.data.data()),
                                                attachment.data.size()));
    GPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return GMIME_OBJECT(part);
}

} // namespace

std::string sanitizeAttachmentName(std::string_view name) {
    std::string clean;
    clean.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        clean.push_back(c == '/' || c == '\\' ? '_' : c);
    }
    clean = validUtf8(clean);
    // Checked after cleaning, so "\n" alone also ends as "attachment", while "../x" passes as
    // ".._x".
    if (clean.empty() || clean == "." || clean == "..")
        return "attachment";
    return clean;
}

std::string buildMimeMessage(const MailMessage& message) {
    initialiseMime();
    GPtr<GMimeMessage> mime(g_mime_message_new(TRUE));
    const std::string subject = headerText(message.subject);
    g_mime_message_set_subject(mime.get(), subject.c_str(), "utf-8");
    addAddresses(mime.get(), GMIME_ADDRESS_TYPE_TO, message.toRecipients);
    addAddresses(mime.get(), GMIME_ADDRESS_TYPE_CC, message.ccRecipients);
    addAddresses(mime.get(), GMIME_ADDRESS_TYPE_BCC, message.bccRecipients);

    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mime.get(), now);
    g_date_time_unref(now);
    gchar* id = g_mime_utils_generate_message_id("vantorilex.localhost");
    g_mime_message_set_message_id(mime.get(), id);
    g_free(id);

    // Added to the message or to the multipart, which keeps its own reference, and this holder
    // drops the creating reference at scope end.
    GPtr<GMimeObject> text(textPart(message));
    if (message.attachments.empty()) {
        g_mime_message_set_mime_part(mime.get(), text.get());
    } else {
        GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), text.get());
        for (const auto& attachment : message.attachments) {
            GPtr<GMimeObject> part(attachmentPart(attachment));
            g_mime_multipart_add(mixed.get(), part.get());
        }
        g_mime_message_set_mime_part(mime.get(), GMIME_OBJECT(mixed.get()));
    }

    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(mime.get()), nullptr, out.get());
    // The array belongs to the stream, so its bytes are copied out by length before `out` is
    // released.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

} // namespace vx::platform::mail
