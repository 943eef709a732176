#pragma once

// Where the backend daemon lives on the session bus, shared by the five proxies.
namespace BackendService {
inline constexpr const char *serviceName = "com.kavlin.KavlinWineLauncher";
// Objects are "/com/kavlin/Manager/" + name with interface "com.kavlin.Manager." + name.
inline constexpr const char *objectPathPrefix = "/com/kavlin/Manager/";
inline constexpr const char *interfacePrefix = "com.kavlin.Manager.";
// Long calls (the backend answers most at once, but installing is allowed to take long).
inline constexpr int callTimeoutMs = 3600000;
// Calls the daemon answers at once, from what it holds (a bottle's configuration, a
// change of one program): it never waits long on a lock another process holds but
// answers "busy", so a caller that waits on the GUI thread is held no longer than this.
inline constexpr int answerTimeoutMs = 30000;
} // namespace BackendService
