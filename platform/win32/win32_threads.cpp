// Threads and sleeps.
#include <windows.h>

#include "platform/win32/win32_sides.h"

// Returns NULL on failure; otherwise the caller owns the handle and releases it with
// Win32CloseHandle, which does not end a running thread.
PlatformHandle Win32CreateThread(ThreadRoutine routine, void* argument, uint32_t* threadId) {
  DWORD id = 0;
  HANDLE thread = CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)routine, argument, 0, &id);
  if (threadId) *threadId = id;
  return thread;
}
int Win32SetThreadPriority(PlatformHandle thread, int priority) {
  return SetThreadPriority(thread, priority) ? 1 : 0;
}
void Win32Sleep(uint32_t milliseconds) { Sleep(milliseconds); }
// Has no timeout, so the caller blocks until the thread has ended; a thread must not wait on
// itself.
uint32_t Win32WaitForThread(PlatformHandle thread) { return WaitForSingleObject(thread, INFINITE); }
int Win32CloseHandle(PlatformHandle handle) { return CloseHandle(handle) ? 1 : 0; }
