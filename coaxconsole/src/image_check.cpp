#include "image_check.hpp"

#include <QByteArray>
#include <QFile>

#include <cstring>

#include "coax/raw_image.hpp"

namespace Coaxdesk {

quint16 imageChecksum(const unsigned char* bytes, int count) {
    quint32 sum = 0;
    int i = 0;
    for (; count - i >= 4; i += 4) sum += (bytes[i] | bytes[i + 1] << 8) + (bytes[i + 2] | bytes[i + 3] << 8);
    for (; count - i >= 2; i += 2) sum += bytes[i] | bytes[i + 1] << 8;
    if (i < count) sum += bytes[i];
    while (sum >> 16) sum = (sum & 0xffffu) + (sum >> 16);
    return static_cast<quint16>(sum);
}

ImageCheck checkFirmwareImage(const QString& path, int bandFlag) {
    ImageCheck r;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() > kBandWordOffset) {
        auto le32 = [&file](qint64 at) {
            unsigned char b[4] = {};
            if (!file.seek(at) || file.read(reinterpret_cast<char*>(b), 4) != 4) return quint32{0};
            return quint32{b[0]} | quint32{b[1]} << 8 | quint32{b[2]} << 16 | quint32{b[3]} << 24;
        };
        r.bandWord = le32(kBandWordOffset);
        r.storedChecksum = le32(kRfChecksumOffset);
        r.whole = coax::rawimage::check(static_cast<quint64>(file.size()), le32(coax::rawimage::kILengthOffset)) ==
                  coax::rawimage::Fault::None;
        // a file that ends inside the RF block is summed as if the rest were zeros
        QByteArray rf(kRfDataSize, '\0');
        if (file.seek(kRfDataOffset)) {
            const QByteArray got = file.read(kRfDataSize);
            std::memcpy(rf.data(), got.constData(), static_cast<std::size_t>(got.size()));
        }
        r.computedChecksum = imageChecksum(reinterpret_cast<const unsigned char*>(rf.constData()), kRfDataSize);
    }
    const bool bandFits = (r.bandWord == 100 && bandFlag == 0) || (r.bandWord == 101 && bandFlag == 1);
    r.valid = r.whole && bandFits && r.storedChecksum == r.computedChecksum;
    return r;
}

// The offsets above are the loader's.
static_assert(kBandWordOffset == coax::rawimage::kBandWordOffset && kRfChecksumOffset == coax::rawimage::kRfChecksumOffset &&
              kRfDataOffset == coax::rawimage::kNOffset && kRfDataOffset + kRfDataSize == coax::rawimage::kImageSize);

}  // namespace Coaxdesk
