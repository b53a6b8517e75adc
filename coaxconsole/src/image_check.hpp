// The firmware image check of the upgrade page: the band word and the RF
// checksum of a raw image file, read without the window so that tests and
// the fuzzer can feed it files directly.
#pragma once

#include <QString>
#include <QtGlobal>

namespace coaxconsole {

// Where the words sit in a raw image.
inline constexpr qint64 kRfChecksumOffset = 0x5800C;
inline constexpr qint64 kBandWordOffset = 0x58010;
inline constexpr qint64 kRfDataOffset = 0x64000;
inline constexpr int kRfDataSize = 0x6E000 - 0x64000;

struct ImageCheck {
    quint32 bandWord = 0;  // little-endian word at 0x58010, 0 when not all there
    quint32 storedChecksum = 0;  // word at 0x5800C
    quint16 computedChecksum = 0;  // over the RF block, zero-filled past the end of the file
    bool whole = false;  // size and I-length word as the loader's raw reader wants them
    bool valid = false;  // whole, the band word fits the band flag and the checksums agree
};

// The 16-bit end-around-carry word sum of the image check.
quint16 imageChecksum(const unsigned char* bytes, int count);

// Reads the image at path and judges it for the adapter's band flag (0 band D,
// 1 band E, anything else: no band known, never valid). A file that cannot be
// opened or ends before the band word reads as all zeros. Size and I-length
// word follow the loader's rule (coax/raw_image.hpp), so a valid image is
// one the loader sends.
ImageCheck checkFirmwareImage(const QString& path, int bandFlag);

}  // namespace coaxconsole
