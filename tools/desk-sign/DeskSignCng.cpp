// desk-sign's key operations with CNG (Windows). Key files are the PEM files the Linux tool
// reads and writes: "EC PRIVATE KEY" (SEC 1) or "PRIVATE KEY" (PKCS #8 around SEC 1), P-256,
// with the public point inside. New keys are written as SEC 1.
#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "DeskSign.h"
#include "common/base64.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "platform/win32/common/Cng.h"
#include "platform/win32/common/UniqueHandle.h"

namespace desksign {
namespace {

constexpr std::size_t kCoord = 32;
// id-ecPublicKey and prime256v1, as DER object identifiers.
const std::string_view kEcPublicKeyOid("\x2a\x86\x48\xce\x3d\x02\x01", 7);
const std::string_view kP256Oid("\x2a\x86\x48\xce\x3d\x03\x01\x07", 8);

struct EcKey {
  std::string x, y, d;  // 32 bytes each, big-endian
};

// One DER element from the front of `in`: its tag and contents. Lengths up to 65,535.
bool readElement(std::string_view& in, unsigned char& tag, std::string_view& contents) {
  if (in.size() < 2) return false;
  tag = static_cast<unsigned char>(in[0]);
  std::size_t length = static_cast<unsigned char>(in[1]);
  std::size_t header = 2;
  if (length == 0x81 || length == 0x82) {
    const std::size_t bytes = length - 0x80;
    if (in.size() < 2 + bytes) return false;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = length * 256 + static_cast<unsigned char>(in[2 + i]);
    header += bytes;
  } else if (length > 0x7f) {
    return false;
  }
  if (in.size() - header < length) return false;
  contents = in.substr(header, length);
  in.remove_prefix(header + length);
  return true;
}

bool expect(std::string_view& in, unsigned char wanted, std::string_view& contents) {
  unsigned char tag = 0;
  return readElement(in, tag, contents) && tag == wanted;
}

// ECPrivateKey: version 1, the private value, [0] the curve (may be left to PKCS #8), [1] the
// public point (uncompressed).
std::optional<EcKey> parseSec1(std::string_view der, bool curveKnown, std::string& error) {
  std::string_view seq, version, d;
  if (!expect(der, 0x30, seq) || !expect(seq, 0x02, version) || version != std::string_view("\x01", 1) ||
      !expect(seq, 0x04, d) || d.empty() || d.size() > kCoord) {
    error = "not an EC private key";
    return std::nullopt;
  }
  EcKey key;
  key.d = std::string(kCoord - d.size(), '\0') + std::string(d);
  while (!seq.empty()) {
    unsigned char tag = 0;
    std::string_view field, inner;
    if (!readElement(seq, tag, field)) break;
    if (tag == 0xa0 && expect(field, 0x06, inner)) curveKnown = curveKnown || inner == kP256Oid;
    if (tag == 0xa1 && expect(field, 0x03, inner) && inner.size() == 2 + 2 * kCoord && inner[0] == 0 && inner[1] == 4) {
      key.x = std::string(inner.substr(2, kCoord));
      key.y = std::string(inner.substr(2 + kCoord, kCoord));
    }
  }
  if (!curveKnown) {
    error = "not a P-256 key";
    return std::nullopt;
  }
  if (key.x.empty()) {
    error = "the key file does not hold its public point";
    return std::nullopt;
  }
  return key;
}

// PrivateKeyInfo: version 0, the algorithm (EC on P-256), the ECPrivateKey in an octet string.
std::optional<EcKey> parsePkcs8(std::string_view der, std::string& error) {
  std::string_view seq, version, algorithm, oid, curve, inner;
  if (!expect(der, 0x30, seq) || !expect(seq, 0x02, version) || !expect(seq, 0x30, algorithm) ||
      !expect(algorithm, 0x06, oid) || oid != kEcPublicKeyOid || !expect(seq, 0x04, inner)) {
    error = "not an EC private key";
    return std::nullopt;
  }
  const bool p256 = expect(algorithm, 0x06, curve) && curve == kP256Oid;
  if (!p256) {
    error = "not a P-256 key";
    return std::nullopt;
  }
  return parseSec1(inner, true, error);
}

std::optional<EcKey> loadKey(const std::filesystem::path& keyFile, std::string& error) {
  std::ifstream in(keyFile, std::ios::binary);
  if (!in) {
    error = "cannot open key file " + keyFile.string();
    return std::nullopt;
  }
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string label : {"EC PRIVATE KEY", "PRIVATE KEY"}) {
    const std::string begin = "-----BEGIN " + label + "-----";
    const std::string end = "-----END " + label + "-----";
    const auto from = pem.find(begin);
    const auto to = from == std::string::npos ? std::string::npos : pem.find(end, from);
    if (to == std::string::npos) continue;
    const Bytes der = base64Decode(std::string_view(pem).substr(from + begin.size(), to - from - begin.size()));
    auto key = label == "PRIVATE KEY" ? parsePkcs8(der, error) : parseSec1(der, false, error);
    if (!key) error += ": " + keyFile.string();
    return key;
  }
  error = "not a PEM private key: " + keyFile.string();
  return std::nullopt;
}

std::string blobOf(ULONG magic, const EcKey& key, bool withPrivate) {
  const BCRYPT_ECCKEY_BLOB header{magic, static_cast<ULONG>(kCoord)};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof header);
  blob += key.x + key.y;
  if (withPrivate) blob += key.d;
  return blob;
}

// SEC 1 DER of a P-256 key: the layout is fixed, 121 bytes.
std::string sec1Der(const EcKey& key) {
  std::string der("\x30\x77\x02\x01\x01\x04\x20", 7);
  der += key.d;
  der += std::string("\xa0\x0a\x06\x08", 4) + std::string(kP256Oid);
  der += std::string("\xa1\x44\x03\x42\x00\x04", 6) + key.x + key.y;
  return der;
}

std::string pemOf(const std::string& der) {
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCR;
  const auto* data = reinterpret_cast<const BYTE*>(der.data());
  if (!::CryptBinaryToStringA(data, static_cast<DWORD>(der.size()), flags, nullptr, &size)) return {};
  std::string text(size, '\0');
  if (!::CryptBinaryToStringA(data, static_cast<DWORD>(der.size()), flags, text.data(), &size)) return {};
  text.resize(size);
  return "-----BEGIN EC PRIVATE KEY-----\n" + text + "-----END EC PRIVATE KEY-----\n";
}

}  // namespace

std::optional<PublicKeyHex> generateKeyFile(const std::filesystem::path& keyFile, std::string& error) {
  const CngAlgorithm algorithm = openCngAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  BCRYPT_KEY_HANDLE raw = nullptr;
  if (!algorithm || !cngOk(::BCryptGenerateKeyPair(algorithm.get(), &raw, 256, 0))) {
    error = "key generation failed";
    return std::nullopt;
  }
  const CngKey pair(raw);
  ULONG size = 0;
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoord, '\0');
  if (!cngOk(::BCryptFinalizeKeyPair(pair.get(), 0)) ||
      !cngOk(::BCryptExportKey(pair.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, reinterpret_cast<PUCHAR>(blob.data()),
                               static_cast<ULONG>(blob.size()), &size, 0)) ||
      size != blob.size()) {
    error = "key generation failed";
    return std::nullopt;
  }
  const std::size_t at = sizeof(BCRYPT_ECCKEY_BLOB);
  const EcKey key{blob.substr(at, kCoord), blob.substr(at + kCoord, kCoord), blob.substr(at + 2 * kCoord, kCoord)};
  const std::string pem = pemOf(sec1Der(key));
  // Created private from the first byte on (only its owner may open it), and never over an
  // existing key.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (pem.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                             &descriptor, nullptr)) {
    error = "key generation failed";
    return std::nullopt;
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  UniqueHandle file(::CreateFileW(keyFile.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  ::LocalFree(descriptor);
  if (!file.valid()) {
    error = "cannot create " + keyFile.string() + " (it must not exist yet)";
    return std::nullopt;
  }
  if (!writeAll(file.get(), pem.data(), pem.size()) || !file.close()) {
    error = "cannot write " + keyFile.string();
    return std::nullopt;
  }
  return PublicKeyHex{hexEncode(key.x), hexEncode(key.y)};
}

std::optional<PublicKeyHex> publicKeyOf(const std::filesystem::path& keyFile, std::string& error) {
  const auto key = loadKey(keyFile, error);
  if (!key) return std::nullopt;
  return PublicKeyHex{hexEncode(key->x), hexEncode(key->y)};
}

std::optional<std::string> signMessage(const std::filesystem::path& keyFile, std::string_view message,
                                       std::string& error) {
  const auto key = loadKey(keyFile, error);
  if (!key) return std::nullopt;
  const Bytes digest = hexDecode(sha256Hex(message));
  const CngAlgorithm algorithm = openCngAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  std::string blob = blobOf(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, *key, true);
  BCRYPT_KEY_HANDLE raw = nullptr;
  if (digest.size() != 32 || !algorithm ||
      !cngOk(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &raw,
                                   reinterpret_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0))) {
    error = "signing failed";
    return std::nullopt;
  }
  const CngKey signer(raw);
  std::string rs(2 * kCoord, '\0');
  ULONG size = 0;
  if (!cngOk(::BCryptSignHash(signer.get(), nullptr, reinterpret_cast<PUCHAR>(const_cast<char*>(digest.data())),
                              static_cast<ULONG>(digest.size()), reinterpret_cast<PUCHAR>(rs.data()),
                              static_cast<ULONG>(rs.size()), &size, 0)) ||
      size != rs.size()) {
    error = "signing failed";
    return std::nullopt;
  }
  return hexEncode(rs);
}

std::optional<std::string> fileSha256(const std::filesystem::path& file, std::string& error) {
  std::string hash = sha256FileHex(file);
  if (hash.empty()) {
    error = "cannot read " + file.string();
    return std::nullopt;
  }
  return hash;
}

}  // namespace desksign
