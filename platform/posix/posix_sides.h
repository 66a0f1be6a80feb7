// The Posix side's entries, defined in the files beside this one.
#pragma once
#include "platform/platform.h"

int PosixWsaStartup(uint16_t version);
PlatformSocket PosixSocket(int family, int type, int protocol);
int PosixSetSockOpt(PlatformSocket s, int level, int option, const void* value, int length);
int PosixIoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument);
int PosixBind(PlatformSocket s, const void* address, int length);
int PosixSendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                int toLength);
int PosixRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                  int* fromLength);
int PosixSelect(PlatformSocket s, uint32_t timeoutMs);
int PosixCloseSocket(PlatformSocket s);
int PosixWsaCleanup(void);
int PosixWsaGetLastError(void);
int PosixListLocalSubnets(LocalSubnet* subnets, int capacity);

int PosixGetVersionEx(VersionRecord* record);
uint32_t PosixGetLastError(void);
// Sets the calling thread's last error to the Windows error number nearest to an errno value.
void PosixSetLastErrorFromErrno(int cause);
int PosixMessageBox(const char* text, const char* caption, uint32_t style);
int PosixSetLocalTime(const LocalTimeRecord* time);
int PosixEnableShutdownPrivilege(void);
int PosixExitWindowsEx(uint32_t flags, uint32_t reserved);
int PosixIsExecutableAddress(uintptr_t address);
int PosixIsConsoleOwnedAlone(void);
int PosixIsSendOffLoopbackAllowed(void);
uint32_t PosixGetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                                   const char* path);
uint32_t PosixGetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer, uint32_t size,
                                      const char* path);
int PosixWritePrivateProfileString(const char* section, const char* key, const char* value,
                                   const char* path);
uint32_t PosixGetCurrentDirectory(uint32_t size, char* buffer);
PlatformHandle PosixCreateThread(ThreadRoutine routine, void* argument, uint32_t* threadId);
int PosixSetThreadPriority(PlatformHandle thread, int priority);
void PosixSleep(uint32_t milliseconds);
uint32_t PosixWaitForThread(PlatformHandle thread);
int PosixCloseHandle(PlatformHandle handle);
uintptr_t PosixSetTimer(uint32_t milliseconds, TimerRoutine routine);
int PosixKillTimer(uintptr_t timerId);
uint32_t PosixTimeBeginPeriod(uint32_t milliseconds);
uint32_t PosixTimeEndPeriod(uint32_t milliseconds);
uint32_t PosixGetTickCount(void);

PlatformWindow PosixFindWindow(const char* className);
PlatformWindow PosixCreateDialogParam(PlatformHandle module, int templateId, PlatformWindow owner,
                                      DialogRoutine routine, intptr_t parameter);
int PosixSetWindowTopmost(PlatformWindow window);
int PosixShowWindow(PlatformWindow window, int command);
int PosixDestroyWindow(PlatformWindow window);
intptr_t PosixSendMessage(PlatformWindow window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam);
int PosixSetDlgItemInt(PlatformWindow dialog, int id, uint32_t value, int isSigned);
uint32_t PosixGetDlgItemInt(PlatformWindow dialog, int id, int isSigned);
void PosixSetDlgItemCheck(PlatformWindow dialog, int id, int checked);
int PosixGetDlgItemCheck(PlatformWindow dialog, int id);
int PosixEnableDlgItem(PlatformWindow dialog, int id, int enable);
