#include "updater_metadata/UpdaterConstants.h"

#include "security/RsaKeys.h"
#include "service_library/ApplicationEnvironment.h"

namespace tolvan::updater_metadata {

namespace {

// RSA 4096, SubjectPublicKeyInfo.
constexpr const char* updaterConstantsSelfUpdateKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIICIjANBgkqhkiG9w0BAQEFAAOCAg8AMIICCgKCAgEAmK1QEcqWLKcLpnioNyfc\n"
    "pYg6cgzfdSRCjEaIXJzifnsn6qWjnWypBJemAui4gn2xlGcPFs9oA1CN8nUo4MqN\n"
    "aR3Iir5NvWF1xoaSFl3Hz9WG/JFKoV21E/XCGnEK70FYI2wEdppDTmgcMPOLtobt\n"
    "YgHbfdsnzAP5sUgNHUMGiaRbgPeRnUSW3oOhzJ6WzVah+v7sHnQA8Eve3nkix2YD\n"
    "J/MH4oz9jezWL9c41UmEwqdaW+gpwx+JuHMsB4CW/legSn28DC42ML4yy52U4Jbz\n"
    "FFD5xW/PMkyojYBR7quL7NcdOtSzo9K3db1z9kezd8zja1HvCy57psw8qm1kcrzF\n"
    "pddOsvq7pv203UZYrlhFU2dOIc+e57dDz9HKY4d2ryUHMyPRRHoKPqf7dIFj7qcm\n"
    "iq7yGXhXw2FP4Ra8Uoz5lSXOcMwZw4058PEQRlAV/anFVXSKLweWr4jn1oad4rFi\n"
    "tyZuhbiE5TH5JGXKA0oPACNQhDJ2l4rLfQaPWRa0ZlOgpRga40/WxwA+nN32FXCP\n"
    "3VMcdxdoKcp0S4O2ekebIsuYNzLwyFJhDcJy1Ko2owsSW9t0t/fRth6eyi64glHs\n"
    "OQOVUOMHzmcxs3i7e7Tf2/f7ypD2yOmhsv/K0se3b949DHyBkGPnlcBqNalyCA0l\n"
    "wMdA2i8q7GarYSbdlP7Ekp8CAwEAAQ==\n"
    "-----END PUBLIC KEY-----\n";

}  // namespace

const std::string& downloadsDirectoryPath()
{
    static const std::string path = ::ApplicationEnvironment::GetApplicationSupportRootPath() + "/autoupdate";
    return path;
}

const std::string& prefetchPath()
{
    static const std::string path = ::ApplicationEnvironment::GetApplicationSupportRootPath() + "/prefetch/";
    return path;
}

const security::RsaPublicKey& tolvanSelfUpdateKey()
{
    static const security::RsaPublicKey key{std::string(updaterConstantsSelfUpdateKeyPem)};
    return key;
}

}  // namespace tolvan::updater_metadata
