/*
 * Adapts the shared coax image-check routines to the upgrade page's Qt types. imageChecksum turns
 * a pointer and count into a byte span, and checkFirmwareImage reads the file head, inspects it
 * and copies the band word, both checksums and the loader's two verdicts into an ImageCheck.
 */
#include "image_check.hpp"

#include <span>
#include <vector>

#include "coax/image_check.hpp"

namespace coaxconsole {

quint16 imageChecksum(const unsigned char* bytes, int count) {
    // A zero or negative count becomes an empty span, so a count of -1 sums no bytes instead of
    // turning into a huge size.
    return coax::imagecheck::checksum(
        std::span<const std::uint8_t>(bytes, count > 0 ? static_cast<std::size_t>(count) : 0));
}

ImageCheck checkFirmwareImage(const QString& path, int bandFlag) {
    ImageCheck r;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> head;
    // An unreadable file returns the default ImageCheck, with every word zero and whole and valid
    // false.
    if (!coax::imagecheck::readHead(path.toLocal8Bit().toStdString(), size, head)) return r;
    const coax::imagecheck::Inspection i = coax::imagecheck::inspect(size, head);
    r.bandWord = i.bandWord;
    r.storedChecksum = i.storedChecksum;
    r.computedChecksum = i.computedChecksum;
    r.whole = i.fault == coax::rawimage::Fault::None;
    r.valid = coax::imagecheck::judge(i, bandFlag) == coax::imagecheck::Verdict::Valid;
    return r;
}

// The offsets above are the loader's.
static_assert(kBandWordOffset == coax::rawimage::kBandWordOffset &&
              kRfChecksumOffset == coax::rawimage::kRfChecksumOffset && kRfDataOffset == coax::rawimage::kNOffset &&
              kRfDataOffset + kRfDataSize == coax::rawimage::kImageSize);

}  // namespace coaxconsole
