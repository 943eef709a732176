#pragma once

#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include <cstdint>

// The DXVK generation a Vulkan driver can carry.
enum class DxvkSupportResult { DontSupport = 0, Supportv1 = 1, Supportv2 = 2 };

class DxCheckerImpl;

// One probe of the machine's Vulkan driver: the constructor makes an instance of its
// own and lists the physical devices; the queries answer from that. Copies share the
// probe. Failures are not reported outward: they give a checker that is not valid (and
// are logged). Blocks while it probes; callers make one per question and drop it.
class DxChecker
{
public:
    DxChecker();

    bool isValid() const;
    DxvkSupportResult dxvkSupport() const;
    bool supportsVkd3d() const;

private:
    QSharedPointer<DxCheckerImpl> d;
};

// The decisions of the probe on plain device data, for the probe and its tests.
namespace DxCheckerRules {
// The device extensions VKD3D needs.
const QStringList &vkd3dExtensions();
// Support by the highest packed API version among the devices (DontSupport when none).
DxvkSupportResult dxvkSupportFor(const QList<uint32_t> &deviceApiVersions);
// True when one single device (its extension names) has every VKD3D extension.
bool vkd3dSupportedBy(const QList<QStringList> &deviceExtensions);
// "major.minor.patch" of a packed Vulkan version.
QString versionText(uint32_t packed);
} // namespace DxCheckerRules
