/* The least a stop-and-wait transfer between two devices can cost: two processes on loopback over
 * TLS 1.3, one packet in flight, each packet at most one chunk (40960 bytes) of one file and naming
 * that file, the next sent only once the receiver, having written it, answered the one before. A
 * file of several packets is written under a temporary name and renamed when whole.
 * The sender reads the next chunk while the receiver writes. With --busy both sides spin on their
 * socket instead of sleeping in the kernel between a packet and its answer.
 *
 * Usage: bench_transfer_floor recv FOLDER [PORT] [--busy]    prints "PORT n" once listening on
 *                                                          127.0.0.1 (PORT, else one the system gives)
 *        bench_transfer_floor send PORT ROOT ITEM [--busy]
 * The sender sends ROOT/ITEM (a file, or every regular file below a folder, by name) and prints
 * "SECONDS s": the time from the end of the handshake to the answer to its last packet, and for ten
 * files or more "TENTHS r": the time of the last tenth of them over that of the first.
 *
 * A packet: u32 length of what follows, then u16 name length, the name (relative to ROOT; empty for
 * the end), u64 file size, u64 offset, the chunk. Little-endian. The answer is one byte. Neither
 * side checks the other's key: only the cost of the encryption is wanted here. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kChunk = 40960, kHead = 2 + 4096 + 8 + 8 };

static int busy;

static void die(const char* what) {
    fprintf(stderr, "bench_transfer_floor: %s: %s\n", what, errno ? strerror(errno) : "failed");
    ERR_print_errors_fp(stderr);
    exit(1);
}

static void put(unsigned char* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

static uint64_t get(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

/* Busy: the socket does not block, and a read or write that finds nothing to do is asked again. */
static void io(SSL* ssl, void* buffer, int n, int writing) {
    unsigned char* p = buffer;
    while (n > 0) {
        const int r = writing ? SSL_write(ssl, p, n) : SSL_read(ssl, p, n);
        if (r > 0) {
            p += r;
            n -= r;
            continue;
        }
        const int e = SSL_get_error(ssl, r);
        if (busy && (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE))
            continue;
        errno = 0;
        die(writing ? "write" : "read (cut short)");
    }
}

static SSL_CTX* context(int server) {
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx || !SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) ||
        !SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION))
        die("TLS context");
    if (!server)
        return ctx;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(NULL, NULL, "EC", "P-256");
    X509* cert = X509_new();
    if (!key || !cert)
        die("key");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"floor", -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    if (!X509_sign(cert, key, EVP_sha256()) || !SSL_CTX_use_certificate(ctx, cert) ||
        !SSL_CTX_use_PrivateKey(ctx, key))
        die("certificate");
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

static SSL* secure(SSL_CTX* ctx, int fd, int server) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = SSL_new(ctx);
    if (!ssl || !SSL_set_fd(ssl, fd) || (server ? SSL_accept(ssl) : SSL_connect(ssl)) != 1)
        die("handshake");
    if (busy)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return ssl;
}

static void makeParents(char* path) {
    for (char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = 0;
        if (mkdir(path, 0755) && errno != EEXIST)
            die(path);
        *slash = '/';
    }
}

static int receive(const char* folder, int port) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port),
                                  .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t length = sizeof address;
    if (server < 0 || bind(server, (struct sockaddr*)&address, sizeof address) || listen(server, 1) ||
        getsockname(server, (struct sockaddr*)&address, &length))
        die("listen");
    SSL_CTX* ctx = context(1);
    printf("PORT %d\n", ntohs(address.sin_port));
    fflush(stdout);
    const int fd = accept(server, NULL, NULL);
    if (fd < 0)
        die("accept");
    SSL* ssl = secure(ctx, fd, 1);
    static unsigned char packet[kHead + kChunk];
    char path[8192], partial[8200];
    int out = -1;
    char answer = 'k';
    for (;;) {
        unsigned char size[4];
        io(ssl, size, 4, 0);
        const uint32_t n = (uint32_t)get(size, 4);
        if (n < 18 || n > sizeof packet)
            die("packet length");
        io(ssl, packet, (int)n, 0);
        const unsigned nameLength = (unsigned)get(packet, 2);
        if (nameLength == 0) {
            io(ssl, &answer, 1, 1);
            break;
        }
        if (2 + nameLength + 16 > n)
            die("packet");
        const uint64_t total = get(packet + 2 + nameLength, 8), offset = get(packet + 10 + nameLength, 8);
        const unsigned char* data = packet + 18 + nameLength;
        const size_t count = n - 18 - nameLength;
        if (offset == 0) {
            snprintf(path, sizeof path, "%s/%.*s", folder, (int)nameLength, (const char*)packet + 2);
            makeParents(path);
            if (out >= 0)
                close(out);
            /* A file of several packets is written under a temporary name and takes its own when
             * whole, as the devices do; one of a single packet is written under its own. */
            snprintf(partial, sizeof partial, "%s%s", path, total > count ? ".part" : "");
            out = open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0)
                die(partial);
        }
        for (size_t done = 0; done < count;) {
            const ssize_t w = write(out, data + done, count - done);
            if (w < 0)
                die("write to the file");
            done += (size_t)w;
        }
        if (offset + count == total) {
            close(out);
            out = -1;
            if (strcmp(partial, path) && rename(partial, path))
                die(path);
        }
        io(ssl, &answer, 1, 1);
    }
    SSL_shutdown(ssl);
    return 0;
}

static char** files;
static size_t fileCount, fileRoom;

static int collect(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)st;
    (void)ftw;
    if (type != FTW_F)
        return 0;
    if (fileCount == fileRoom && !(files = realloc(files, (fileRoom = fileRoom * 2 + 64) * sizeof *files)))
        die("memory");
    files[fileCount++] = strdup(path);
    return 0;
}

static int byName(const void* a, const void* b) {
    return strcmp(*(char* const*)a, *(char* const*)b);
}

/* One file's packets. The chunk after the one in flight is read while its answer is awaited. */
static void sendFile(SSL* ssl, const char* path, const char* name, unsigned char* packets[2]) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st))
        die(path);
    const uint64_t total = (uint64_t)st.st_size;
    const size_t nameLength = strlen(name);
    const size_t head = 4 + 18 + nameLength;
    if (nameLength > 4096)
        die("name too long");
    uint64_t offset = 0;
    int which = 0;
    ssize_t got = read(in, packets[which] + head, kChunk);
    for (;;) {
        if (got < 0)
            die("read from the file");
        unsigned char* p = packets[which];
        put(p, 18 + nameLength + (uint64_t)got, 4);
        put(p + 4, nameLength, 2);
        memcpy(p + 6, name, nameLength);
        put(p + 6 + nameLength, total, 8);
        put(p + 14 + nameLength, offset, 8);
        io(ssl, p, (int)(head + (size_t)got), 1);
        offset += (uint64_t)got;
        const int last = offset >= total;
        which ^= 1;
        if (!last)
            got = read(in, packets[which] + head, kChunk);
        char answer;
        io(ssl, &answer, 1, 0);
        if (last)
            break;
    }
    close(in);
}

static double since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (now.tv_nsec - start->tv_nsec) / 1e9;
}

static int sendItem(int port, const char* root, const char* item) {
    char top[8192];
    snprintf(top, sizeof top, "%s/%s", root, item);
    if (nftw(top, collect, 64, FTW_PHYS))
        die(top);
    qsort(files, fileCount, sizeof *files, byName);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port),
                                  .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address))
        die("connect");
    SSL* ssl = secure(context(0), fd, 0);
    static unsigned char a[4 + kHead + kChunk], b[4 + kHead + kChunk];
    unsigned char* packets[2] = {a, b};
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const size_t rootLength = strlen(root) + 1, tenth = fileCount / 10;
    double firstTenth = 0, lastTenthFrom = 0;
    for (size_t i = 0; i < fileCount; ++i) {
        if (i == fileCount - tenth)
            lastTenthFrom = since(&start);
        sendFile(ssl, files[i], files[i] + rootLength, packets);
        if (i + 1 == tenth)
            firstTenth = since(&start);
    }
    unsigned char last[4 + 18] = {0};
    put(last, 18, 4);
    io(ssl, last, sizeof last, 1);
    char answer;
    io(ssl, &answer, 1, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("SECONDS %.6f\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
    /* The time per item of the last tenth of the files over that of the first (sent in tenths). */
    if (tenth > 0)
        printf("TENTHS %.3f\n", (since(&start) - lastTenthFrom) / firstTenth);
    SSL_shutdown(ssl);
    return 0;
}

int main(int argc, char** argv) {
    busy = argc > 1 && !strcmp(argv[argc - 1], "--busy");
    const int args = argc - busy;
    if ((args == 3 || args == 4) && !strcmp(argv[1], "recv"))
        return receive(argv[2], args == 4 ? atoi(argv[3]) : 0);
    if (args == 5 && !strcmp(argv[1], "send"))
        return sendItem(atoi(argv[2]), argv[3], argv[4]);
    fprintf(stderr, "usage: %s recv FOLDER [PORT] [--busy] | send PORT ROOT ITEM [--busy]\n", argv[0]);
    return 2;
}
