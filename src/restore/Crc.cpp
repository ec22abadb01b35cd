#include "restore/Crc.h"

#include <zlib.h>

#include <array>

namespace {

// Reflected polynomials: CRC-32C's is 0x1EDC6F41 and CRC-64/NVME's 0xAD93D23594C93659, bits reversed.
constexpr std::uint64_t Crc32cPolynomial = 0x82F63B78;
constexpr std::uint64_t Crc64NvmePolynomial = 0x9A6C9329AC4BC9B5;

// Eight tables, for eight bytes a step ("slicing by 8"): a byte-at-a-time loop runs at a few hundred
// MiB/s, below what a download brings in. Table k gives a byte's effect k bytes further on.
class TSlicingTables {
  public:
    explicit TSlicingTables(std::uint64_t polynomial) {
        for (std::uint64_t byte = 0; byte < 256; ++byte) {
            std::uint64_t value = byte;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ polynomial : value >> 1;
            FTables[0][byte] = value;
        }
        for (std::size_t k = 1; k < FTables.size(); ++k)
            for (std::size_t byte = 0; byte < 256; ++byte)
                FTables[k][byte] = (FTables[k - 1][byte] >> 8) ^ FTables[0][FTables[k - 1][byte] & 0xFF];
    }

    // The register after data, for a CRC whose register is width bytes wide (4 or 8).
    std::uint64_t Update(std::uint64_t crc, const unsigned char* data, std::size_t size, int width) const {
        for (; size >= 8; data += 8, size -= 8) {
            std::uint64_t next = 0;
            for (int at = 0; at < 8; ++at) {
                // The register's bytes meet the first width bytes of the step; the rest go in as they are.
                const unsigned byte = at < width ? data[at] ^ unsigned((crc >> (8 * at)) & 0xFF) : data[at];
                next ^= FTables[7 - at][byte];
            }
            crc = next;
        }
        for (; size > 0; ++data, --size)
            crc = (crc >> 8) ^ FTables[0][(crc ^ *data) & 0xFF];
        return crc;
    }

  private:
    std::array<std::array<std::uint64_t, 256>, 8> FTables{};
};

const TSlicingTables& Crc32cTables() {
    static const TSlicingTables tables(Crc32cPolynomial);
    return tables;
}

const TSlicingTables& Crc64NvmeTables() {
    static const TSlicingTables tables(Crc64NvmePolynomial);
    return tables;
}

int WidthOf(TCrc::TKind kind) {
    return kind == TCrc::TKind::Crc64Nvme ? 8 : 4;
}

} // namespace

void TCrc::Add(QByteArrayView data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto size = std::size_t(data.size());
    switch (FKind) {
    case TKind::Crc32:
        // zlib takes and gives the finished value, inverted.
        FRegister = ~std::uint64_t(crc32_z(~FRegister & 0xFFFFFFFF, bytes, size)) & 0xFFFFFFFF;
        break;
    case TKind::Crc32c:
        FRegister = Crc32cTables().Update(FRegister & 0xFFFFFFFF, bytes, size, 4);
        break;
    case TKind::Crc64Nvme:
        FRegister = Crc64NvmeTables().Update(FRegister, bytes, size, 8);
        break;
    }
}

QByteArray TCrc::Result() const {
    const int width = WidthOf(FKind);
    const std::uint64_t value = ~FRegister;
    QByteArray bytes(width, Qt::Uninitialized);
    for (int at = 0; at < width; ++at)
        bytes[at] = char((value >> (8 * (width - 1 - at))) & 0xFF);
    return bytes;
}
