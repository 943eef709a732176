/*
 * Asks the machine's Vulkan driver which devices it has and judges from their API versions and
 * extensions whether DXVK and VKD3D can run. Constructing a DxChecker builds a DxCheckerImpl,
 * which creates the instance, lists the devices and sets the valid flag. The two support queries
 * then read the devices through that instance and hand plain lists to the functions of
 * DxCheckerRules, which hold the thresholds and touch no driver. The instance lives as long as the
 * last copy of the checker.
 */
#include "dxchecker.h"

#include <core/appconstants.h>

#include <QDebug>
#include <QSet>

#include <vulkan/vulkan.hpp>

namespace DxCheckerRules {

const QStringList &vkd3dExtensions()
{
    static const QStringList names{
        QStringLiteral("VK_EXT_descriptor_indexing"),        QStringLiteral("VK_KHR_timeline_semaphore"),
        QStringLiteral("VK_KHR_create_renderpass2"),         QStringLiteral("VK_KHR_sampler_mirror_clamp_to_edge"),
        QStringLiteral("VK_EXT_robustness2"),                QStringLiteral("VK_KHR_separate_depth_stencil_layouts"),
    };
    return names;
}

// The thresholds compare packed numbers, with the major version from bit 22 and the minor from bit
// 12: 0x00403000 is 1.3.0 and 0x00400000 is 1.0.0. A best device of 1.2.131 packs to 0x00402083,
// which lies between them and gives Supportv1.
DxvkSupportResult dxvkSupportFor(const QList<uint32_t> &deviceApiVersions)
{
    if (deviceApiVersions.isEmpty())
        return DxvkSupportResult::DontSupport;
    uint32_t highest = 0;
    for (uint32_t version : deviceApiVersions)
        highest = qMax(highest, version);
    if (highest >= 0x00403000u)
        return DxvkSupportResult::Supportv2;
    if (highest >= 0x00400000u)
        return DxvkSupportResult::Supportv1;
    return DxvkSupportResult::DontSupport;
}

// The extensions are not pooled: two devices that each have half of the list give false, as does
// an empty device list.
bool vkd3dSupportedBy(const QList<QStringList> &deviceExtensions)
{
    for (const QStringList &extensions : deviceExtensions) {
        const QSet<QString> present(extensions.begin(), extensions.end());
        bool all = true;
        for (const QString &needed : vkd3dExtensions())
            all = all && present.contains(needed);
        if (all)
            return true;
    }
    return false;
}

QString versionText(uint32_t packed)
{
    // Ten bits of minor follow the major and twelve bits of patch end the number, so 0x00402083
    // gives "1.2.131".
    return QStringLiteral("%1.%2.%3").arg(packed >> 22).arg((packed >> 12) & 0x3FF).arg(packed & 0xFFF);
}

} // namespace DxCheckerRules

class DxCheckerImpl
{
public:
    DxCheckerImpl();
    ~DxCheckerImpl();

    vk::Instance instance;
    std::vector<vk::PhysicalDevice> physicalDevices;
    bool valid = false;
};

namespace {

// The returned pointers lead into the strings of storage, so storage must outlive the result and
// stay unchanged after the call. Release builds get no layers.
std::vector<const char *> enabledLayers(std::vector<std::string> &storage)
{
    std::vector<const char *> layers;
    if (buildType == QLatin1String("Release"))
        return layers;
    try {
        const std::vector<vk::LayerProperties> available = vk::enumerateInstanceLayerProperties();
        for (const vk::LayerProperties &layer : available)
            qInfo().noquote() << "Available Instance layer: " << layer.layerName.data();
        for (const char *wanted : {"VK_LAYER_KHRONOS_validation", "VK_LAYER_LUNARG_standard_validation"}) {
            for (const vk::LayerProperties &layer : available) {
                if (std::string(layer.layerName.data()) == wanted) {
                    storage.emplace_back(wanted);
                    // One entry per wanted name, even if the layer is listed twice.
                    break;
                }
            }
        }
    } catch (const std::exception &error) {
        // Without the layer list the probe runs without layers.
        qWarning() << "failed to list instance layers:" << error.what();
    }
    // The pointers are taken only once storage is complete; a later emplace_back could move the
    // strings and leave them dangling.
    for (const std::string &name : storage)
        layers.push_back(name.c_str());
    return layers;
}

} // namespace

DxCheckerImpl::DxCheckerImpl()
{
    // Has to live until vkCreateInstance returns, since layers points into it.
    std::vector<std::string> layerNames;
    const std::vector<const char *> layers = enabledLayers(layerNames);
    qInfo().noquote() << "Enabled layer count: " << layers.size();
    for (const char *layer : layers)
        qInfo().noquote() << "- " << layer;

    const vk::ApplicationInfo app("DxChecker", 0, nullptr, 0, VK_MAKE_VERSION(1, 0, 0));
    const vk::InstanceCreateInfo info({}, &app, uint32_t(layers.size()), layers.data(), 0, nullptr);
    VkInstance handle = VK_NULL_HANDLE;
    // The plain C call: Vulkan-Hpp's createInstance throws where only the handle matters.
    vkCreateInstance(reinterpret_cast<const VkInstanceCreateInfo *>(&info), nullptr, &handle);
    if (handle == VK_NULL_HANDLE) {
        qCritical() << "Failed to create vulkan instance";
        return;
    }
    instance = vk::Instance(handle);
    try {
        physicalDevices = instance.enumeratePhysicalDevices();
        qInfo().noquote() << "physical vulkan device supported: " << physicalDevices.size();
        valid = !physicalDevices.empty();
        for (const vk::PhysicalDevice &device : physicalDevices) {
            const vk::PhysicalDeviceProperties properties = device.getProperties();
            qInfo().noquote() << QStringLiteral("  - %1 (apiVersion: %2, driverVersion: %3)")
                                     .arg(QString::fromUtf8(properties.deviceName.data()),
                                          DxCheckerRules::versionText(properties.apiVersion),
                                          DxCheckerRules::versionText(properties.driverVersion));
        }
    } catch (const std::exception &error) {
        qCritical().noquote() << "failed with " << error.what();
        // The exception ends here, so the object counts as constructed and its destructor still
        // frees the instance.
        physicalDevices.clear();
        valid = false;
    }
}

// The physical devices belong to the instance and need no release of their own.
DxCheckerImpl::~DxCheckerImpl()
{
    if (instance)
        instance.destroy();
}

DxChecker::DxChecker()
    : d(new DxCheckerImpl)
{
}

bool DxChecker::isValid() const
{
    return d->valid;
}

// The best device decides: with one at 1.1 and one at 1.3 the answer is Supportv2.
DxvkSupportResult DxChecker::dxvkSupport() const
{
    if (!d->valid)
        return DxvkSupportResult::DontSupport;
    QList<uint32_t> versions;
    for (const vk::PhysicalDevice &device : d->physicalDevices)
        versions << device.getProperties().apiVersion;
    return DxCheckerRules::dxvkSupportFor(versions);
}

bool DxChecker::supportsVkd3d() const
{
    if (!d->valid)
        return false;
    QList<QStringList> perDevice;
    for (const vk::PhysicalDevice &device : d->physicalDevices) {
        QStringList names;
        try {
            for (const vk::ExtensionProperties &extension : device.enumerateDeviceExtensionProperties())
                names << QString::fromUtf8(extension.extensionName.data());
        } catch (const std::exception &error) {
            // A device whose extensions cannot be listed counts as one without them.
            qWarning().noquote() << "failed with " << error.what();
            names.clear();
        }
        perDevice << names;
    }
    return DxCheckerRules::vkd3dSupportedBy(perDevice);
}
