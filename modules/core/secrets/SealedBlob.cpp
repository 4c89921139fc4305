#include "modules/core/secrets/SealedBlob.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace sealed {

namespace {

constexpr unsigned char kVersion = 0x01;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

QByteArray randomBytes(int count)
{
    if (count < 0)
        throw std::invalid_argument("randomBytes: negative size");
    if (count == 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    require(RAND_priv_bytes(bytes(out), count) == 1, "RAND_priv_bytes failed");
    return out;
}

QByteArray seal(const QByteArray &key, const QByteArray &plaintext)
{
    if (key.size() != kKeyBytes)
        throw std::invalid_argument("sealed::seal: key must be 32 bytes");

    const QByteArray nonce = randomBytes(kNonceBytes);
    const CipherContext context(EVP_CIPHER_CTX_new());
    require(context != nullptr, "EVP_CIPHER_CTX_new failed");
    require(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1,
            "EVP_EncryptInit_ex failed");

    int written = 0;
    require(EVP_EncryptUpdate(context.get(), nullptr, &written, &kVersion, 1) == 1, "EVP_EncryptUpdate (aad) failed");

    // Room for a final block, although GCM never writes one.
    QByteArray ciphertext(plaintext.size() + EVP_MAX_BLOCK_LENGTH, Qt::Uninitialized);
    int updateBytes = 0;
    require(EVP_EncryptUpdate(context.get(), bytes(ciphertext), &updateBytes, bytes(plaintext),
                              int(plaintext.size())) == 1,
            "EVP_EncryptUpdate failed");
    int finalBytes = 0;
    require(EVP_EncryptFinal_ex(context.get(), bytes(ciphertext) + updateBytes, &finalBytes) == 1,
            "EVP_EncryptFinal_ex failed");
    ciphertext.truncate(updateBytes + finalBytes);

    QByteArray tag(kTagBytes, Qt::Uninitialized);
    require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1,
            "EVP_CTRL_GCM_GET_TAG failed");

    QByteArray blob;
    blob.reserve(ciphertext.size() + kOverheadBytes);
    blob.append(char(kVersion));
    blob.append(nonce);
    blob.append(ciphertext);
    blob.append(tag);
    return blob;
}

std::optional<QByteArray> unseal(const QByteArray &key, const QByteArray &blob)
{
    if (key.size() != kKeyBytes)
        return std::nullopt;
    if (blob.size() < kOverheadBytes || blob.size() > kMaxBlobBytes)
        return std::nullopt;
    if (static_cast<unsigned char>(blob.at(0)) != kVersion)
        return std::nullopt;

    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    const unsigned char *version = bytes(blob);
    const unsigned char *nonce = version + 1;
    const unsigned char *ciphertext = nonce + kNonceBytes;
    const int ciphertextBytes = int(blob.size()) - kOverheadBytes;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nonce) != 1)
        return std::nullopt;
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), nullptr, &written, version, 1) != 1)
        return std::nullopt;

    QByteArray plaintext(ciphertextBytes + EVP_MAX_BLOCK_LENGTH, Qt::Uninitialized);
    int updateBytes = 0;
    if (ciphertextBytes > 0
        && EVP_DecryptUpdate(context.get(), bytes(plaintext), &updateBytes, ciphertext, ciphertextBytes) != 1)
        return std::nullopt;

    // The library wants a writable tag buffer.
    QByteArray tag = blob.right(kTagBytes);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        return std::nullopt;
    int finalBytes = 0;
    if (EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + updateBytes, &finalBytes) != 1)
        return std::nullopt;
    plaintext.truncate(updateBytes + finalBytes);
    return plaintext;
}

} // namespace sealed
