// The Win32 side's entries, defined in the files beside this one.
#pragma once
#include "platform/platform.h"

int Win32WsaStartup(uint16_t version);
PlatformSocket Win32Socket(int family, int type, int protocol);
int Win32SetSockOpt(PlatformSocket s, int level, int option, const void* value, int length);
int Win32IoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument);
int Win32Bind(PlatformSocket s, const void* address, int length);
int Win32SendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                int toLength);
int Win32RecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                  int* fromLength);
int Win32Select(PlatformSocket s, uint32_t timeoutMs);
int Win32CloseSocket(PlatformSocket s);
int Win32WsaCleanup(void);
int Win32WsaGetLastError(void);
int Win32ListLocalSubnets(LocalSubnet* subnets, int capacity);

int Win32GetVersionEx(VersionRecord* record);
uint32_t Win32GetLastError(void);
int Win32MessageBox(const char* text, const char* caption, uint32_t style);
int Win32SetLocalTime(const LocalTimeRecord* time);
int Win32EnableShutdownPrivilege(void);
int Win32ExitWindowsEx(uint32_t flags, uint32_t reserved);
int Win32IsExecutableAddress(uintptr_t address);
int Win32IsConsoleOwnedAlone(void);
int Win32IsSendOffLoopbackAllowed(void);
uint32_t Win32GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                                   const char* path);
uint32_t Win32GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer, uint32_t size,
                                      const char* path);
int Win32WritePrivateProfileString(const char* section, const char* key, const char* value,
                                   const char* path);
uint32_t Win32GetCurrentDirectory(uint32_t size, char* buffer);
PlatformHandle Win32CreateThread(ThreadRoutine routine, void* argument, uint32_t* threadId);
int Win32SetThreadPriority(PlatformHandle thread, int priority);
void Win32Sleep(uint32_t milliseconds);
uint32_t Win32WaitForThread(PlatformHandle thread);
int Win32CloseHandle(PlatformHandle handle);
uintptr_t Win32SetTimer(uint32_t milliseconds, TimerRoutine routine);
int Win32KillTimer(uintptr_t timerId);
uint32_t Win32TimeBeginPeriod(uint32_t milliseconds);
uint32_t Win32TimeEndPeriod(uint32_t milliseconds);
uint32_t Win32GetTickCount(void);

PlatformWindow Win32FindWindow(const char* className);
PlatformWindow Win32CreateDialogParam(PlatformHandle module, int templateId, PlatformWindow owner,
                                      DialogRoutine routine, intptr_t parameter);
int Win32SetWindowTopmost(PlatformWindow window);
int Win32ShowWindow(PlatformWindow window, int command);
int Win32DestroyWindow(PlatformWindow window);
intptr_t Win32SendMessage(PlatformWindow window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam);
int Win32SetDlgItemInt(PlatformWindow dialog, int id, uint32_t value, int isSigned);
uint32_t Win32GetDlgItemInt(PlatformWindow dialog, int id, int isSigned);
void Win32SetDlgItemCheck(PlatformWindow dialog, int id, int checked);
int Win32GetDlgItemCheck(PlatformWindow dialog, int id);
int Win32EnableDlgItem(PlatformWindow dialog, int id, int enable);
