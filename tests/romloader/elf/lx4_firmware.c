/* A tiny LX4 firmware: reset vector, code, constants and data. */
static volatile unsigned ticks = 3;
static const char banner[] = "coax boot";

static unsigned checksum(const char* s) {
    unsigned sum = 0;
    while (*s) sum = sum * 31u + (unsigned char)*s++;
    return sum;
}

void firmware_main(void) {
    for (;;) ticks += checksum(banner);
}

__attribute__((section(".ResetVector.text"), used)) void reset_vector(void) { firmware_main(); }
