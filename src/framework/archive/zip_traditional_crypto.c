/* The traditional PKWARE cipher as minizip's crypt.h provides it. Debian builds minizip without
 * its encryption, so entries with a password are encrypted here and written or read raw. */
#include <zlib.h>

#include <minizip/crypt.h>

#include <pthread.h>
#include <stddef.h>

static unsigned long crcTable[256];
static pthread_once_t crcTableOnce = PTHREAD_ONCE_INIT;

/* crypt.h wants the CRC table as unsigned longs, zlib gives 32-bit words. */
static void fillTable(void) {
    const z_crc_t* source = get_crc_table();
    for (int i = 0; i < 256; ++i)
        crcTable[i] = source[i];
}

static const unsigned long* table(void) {
    pthread_once(&crcTableOnce, fillTable);
    return crcTable;
}

void vx_zipcrypto_init(unsigned long keys[3], const char* password) {
    init_keys(password, keys, table());
}

void vx_zipcrypto_decode(unsigned long keys[3], unsigned char* bytes, size_t length) {
    const unsigned long* t = table();
    for (size_t i = 0; i < length; ++i) {
        int c = bytes[i];
        zdecode(keys, t, c);
        bytes[i] = (unsigned char)c;
    }
}

void vx_zipcrypto_encode(unsigned long keys[3], unsigned char* bytes, size_t length) {
    const unsigned long* t = table();
    for (size_t i = 0; i < length; ++i) {
        int temp;
        bytes[i] = (unsigned char)zencode(keys, t, bytes[i], temp);
    }
}
