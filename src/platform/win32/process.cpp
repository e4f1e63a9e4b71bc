#include "platform/process.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/os_error.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/last_error.hpp"
#include "platform/win32/utf16.hpp"
#include "platform/windows_command_line.hpp"

namespace vesprin::platform {
namespace {

using win32::Handle;
using win32::last_error_text;

std::unexpected<Error> unicode_failure() { return fail(os_error_text(ERROR_NO_UNICODE_TRANSLATION)); }

// The part of an environment entry before its "="; a leading "=" belongs to
// the name (the per-drive directories "=C:=C:\...").
std::wstring_view variable_name(std::wstring_view entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// Variable names are compared without regard to case, as Windows does.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

// The launcher's environment with the command's changes applied, as the
// block that CreateProcessW takes: sorted by name without regard to case,
// each entry ended by a NUL, the whole by one more.
Expected<std::wstring> child_environment(const ProcessCommand& command) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : command.environment_changes) {
    const auto wide_name = win32::widen(name);
    if (!wide_name) return unicode_failure();
    std::erase_if(entries, [&](const std::wstring& entry) {
      return compare_names(variable_name(entry), *wide_name) == CSTR_EQUAL;
    });
    if (value) {
      const auto wide_value = win32::widen(*value);
      if (!wide_value) return unicode_failure();
      entries.push_back(*wide_name + L"=" + *wide_value);
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(variable_name(a), variable_name(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The parent's ends of the pipes that a started child was given.
struct Started {
  Handle process;
  Handle input;   // write end of the child's standard input
  Handle output;  // read end of its standard output
  Handle error;   // read end of its standard error
};

// An inheritable handle for the child's stream number `index` (0 input, 1
// output, 2 error); for a pipe also the parent's end, which is not
// inheritable.
Expected<Handle> child_stream(Stdio mode, int index, Handle& parent_end) {
  switch (mode) {
    case Stdio::inherit: {
      static constexpr std::array<DWORD, 3> STANDARD{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
      const HANDLE own = GetStdHandle(STANDARD[index]);
      // A window program started without any usually has none: the child
      // then has none either.
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return Handle();
      HANDLE copy = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return Handle();
      return Handle(copy);
    }
    case Stdio::null: {
      SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      const HANDLE device = CreateFileW(L"NUL", index == 0 ? GENERIC_READ : GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
      if (device == INVALID_HANDLE_VALUE) return fail(last_error_text());
      return Handle(device);
    }
    case Stdio::pipe: {
      HANDLE read = nullptr;
      HANDLE write = nullptr;
      // Neither end is inheritable at first; only the child's becomes so,
      // and the handle list below gives it to this child alone.
      if (!CreatePipe(&read, &write, nullptr, 64 * 1024)) return fail(last_error_text());
      Handle read_end(read);
      Handle write_end(write);
      Handle& child_end = index == 0 ? read_end : write_end;
      if (!SetHandleInformation(child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return fail(last_error_text());
      parent_end = std::move(index == 0 ? write_end : read_end);
      return std::move(child_end);
    }
  }
  return Handle();
}

// The list of handles that one child inherits, and nothing else, even when
// another thread starts a program with inheritance at the same moment.
class InheritedHandles {
 public:
  Expected<void> set(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(last_error_text());
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail(last_error_text());
    return {};
  }
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Expected<Started> spawn(const ProcessCommand& command) {
  if (holds_nul(command)) return fail(os_error_text(ERROR_INVALID_PARAMETER));

  // A bare name goes to CreateProcessW's own search (the launcher's folder,
  // the current directory, the system folders, then PATH); a relative path
  // with a directory part is taken from the launcher's current directory.
  const auto line = windows_command_line(command.program, command.arguments);
  if (!line) return pass_up(line);
  auto wide_line = win32::widen(*line);
  if (!wide_line) return unicode_failure();

  std::wstring environment;
  if (!command.environment_changes.empty()) {
    auto block = child_environment(command);
    if (!block) return pass_up(block);
    environment = std::move(*block);
  }

  Started started;
  const std::array<Stdio, 3> modes{command.standard_input, command.standard_output, command.standard_error};
  std::array<Handle*, 3> parent_ends{&started.input, &started.output, &started.error};
  std::array<Handle, 3> child_ends;
  for (int index = 0; index < 3; ++index) {
    auto stream = child_stream(modes[index], index, *parent_ends[index]);
    if (!stream) return pass_up(stream);
    child_ends[index] = std::move(*stream);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_ends[0].get();
  startup.StartupInfo.hStdOutput = child_ends[1].get();
  startup.StartupInfo.hStdError = child_ends[2].get();

  std::vector<HANDLE> inherited;
  for (const auto& end : child_ends) {
    if (end.valid() && std::find(inherited.begin(), inherited.end(), end.get()) == inherited.end())
      inherited.push_back(end.get());
  }
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (command.no_console_window) flags |= CREATE_NO_WINDOW;
  InheritedHandles inheritance;
  if (!inherited.empty()) {
    if (auto set = inheritance.set(inherited); !set) return pass_up(set);
    startup.lpAttributeList = inheritance.list();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, wide_line->data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                      environment.empty() ? nullptr : environment.data(),
                      command.working_directory ? command.working_directory->c_str() : nullptr, &startup.StartupInfo,
                      &info))
    return fail(last_error_text());
  const Handle thread(info.hThread);  // not needed: closed here
  started.process = Handle(info.hProcess);
  // The child's ends close here, in the parent: only the child holds them
  // now, so the pipes end when it does.
  return started;
}

// Where a failure of one of the pipe threads is kept.
class FirstError {
 public:
  void note(std::string text) {
    const std::lock_guard lock(mutex_);
    if (!text_) text_ = std::move(text);
  }
  [[nodiscard]] std::optional<std::string> get() {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

void feed(Handle& pipe, std::string_view input, FirstError& errors) {
  constexpr std::size_t CHUNK = 64 * 1024;
  while (!input.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min(input.size(), CHUNK));
    if (!WriteFile(pipe.get(), input.data(), size, &written, nullptr)) {
      const DWORD code = GetLastError();
      // The child stopped reading; what it did not take is dropped.
      if (code != ERROR_BROKEN_PIPE && code != ERROR_NO_DATA) errors.note(os_error_text(static_cast<int>(code)));
      break;
    }
    input.remove_prefix(written);
  }
  pipe.reset();
}

void drain(Handle& pipe, std::string& sink, FirstError& errors) {
  std::array<char, 65536> buffer;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_BROKEN_PIPE) errors.note(os_error_text(static_cast<int>(code)));
      break;
    }
    if (got == 0) break;
    sink.append(buffer.data(), got);
  }
  // Closing our end tells a child still writing that nobody reads any more.
  pipe.reset();
}

using Clock = std::chrono::steady_clock;
// When a run to completion must have ended; none: no limit.
using Deadline = std::optional<Clock::time_point>;

// What WaitFor...Object(s) waits for the deadline: INFINITE without one,
// else the milliseconds left, rounded up so that the wait does not end just
// short of it.
DWORD wait_timeout(const Deadline& deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, 24 * 60 * 60 * 1000));
}

// One pipe's job on a thread of its own, made with CreateThread so that its
// handle can be waited for with the child's and its blocked read or write
// cancelled. The thread is waited for when the object goes.
class PipeThread {
 public:
  explicit PipeThread(std::function<void()> job) : job_(std::move(job)) {
    handle_ = Handle(CreateThread(nullptr, 0, &PipeThread::run, this, 0, nullptr));
  }
  ~PipeThread() {
    if (handle_.valid()) WaitForSingleObject(handle_.get(), INFINITE);
  }
  PipeThread(const PipeThread&) = delete;
  PipeThread& operator=(const PipeThread&) = delete;

  [[nodiscard]] HANDLE handle() const { return handle_.get(); }

  // Ends a read or write that waits on a pipe whose other end a program
  // started by the child may keep open after the child has gone; asked
  // again until the thread has ended, as the request can come before the
  // thread has begun to wait.
  void cancel_until_ended() const {
    if (!handle_.valid()) return;
    while (WaitForSingleObject(handle_.get(), 10) == WAIT_TIMEOUT) CancelSynchronousIo(handle_.get());
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<PipeThread*>(self)->job_();
    return 0;
  }

  std::function<void()> job_;
  Handle handle_;
};

// How far exchange() got.
enum class Exchange { done, out_of_time };

// Feeds the input and drains both outputs, each pipe on a thread of its own,
// until every pipe is done or the deadline has passed; at the deadline the
// child is ended and the pipe threads are cancelled.
Expected<Exchange> exchange(Started& child, std::string_view input, ProcessOutput& output, const Deadline& deadline) {
  FirstError errors;
  std::vector<std::function<void()>> jobs;
  if (child.input.valid()) {
    if (input.empty()) {
      child.input.reset();
    } else {
      jobs.emplace_back([&] { feed(child.input, input, errors); });
    }
  }
  if (child.error.valid()) jobs.emplace_back([&] { drain(child.error, output.standard_error, errors); });
  if (child.output.valid()) jobs.emplace_back([&] { drain(child.output, output.standard_output, errors); });
  if (jobs.empty()) return Exchange::done;

  // Destroyed (each waited for) before the pipes and the output they use.
  std::vector<std::unique_ptr<PipeThread>> threads;
  // The child ended, and every pipe thread with it.
  const auto end_all = [&] {
    TerminateProcess(child.process.get(), 1);
    for (const auto& thread : threads) thread->cancel_until_ended();
  };
  std::vector<HANDLE> handles;
  for (auto& job : jobs) {
    threads.push_back(std::make_unique<PipeThread>(std::move(job)));
    if (threads.back()->handle() == nullptr) {
      end_all();  // nobody would serve this pipe
      return fail("no thread could be started to read the process's output");
    }
    handles.push_back(threads.back()->handle());
  }
  const DWORD waited =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, wait_timeout(deadline));
  if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) {
    const std::string text = last_error_text();
    end_all();
    if (waited == WAIT_TIMEOUT) return Exchange::out_of_time;
    return fail(text);
  }
  if (auto error = errors.get()) return fail(*error);
  return Exchange::done;
}

}  // namespace

Expected<void> start_detached(const ProcessCommand& command) {
  if (has_pipe(command)) return fail("a detached process cannot have pipes");
  // Nothing waits for the child: Windows keeps no zombie, and its handle
  // is closed right away.
  auto started = spawn(command);
  if (!started) return pass_up(started);
  return {};
}

Expected<ProcessOutput> run_to_completion(const ProcessCommand& command,
                                          std::optional<std::chrono::milliseconds> time_limit) {
  Deadline deadline;
  if (time_limit) deadline = Clock::now() + *time_limit;
  auto started = spawn(command);
  if (!started) return pass_up(started);

  ProcessOutput output;
  auto exchanged = exchange(*started, command.input, output, deadline);
  if (!exchanged) return pass_up(exchanged);
  DWORD waited = WAIT_TIMEOUT;
  if (*exchanged == Exchange::done) waited = WaitForSingleObject(started->process.get(), wait_timeout(deadline));
  if (waited == WAIT_TIMEOUT) {
    // Ended and collected: its handle closes on return.
    TerminateProcess(started->process.get(), 1);
    WaitForSingleObject(started->process.get(), INFINITE);
    return std::unexpected(time_limit_passed(*time_limit));
  }
  if (waited != WAIT_OBJECT_0) return fail(last_error_text());
  DWORD code = 0;
  if (!GetExitCodeProcess(started->process.get(), &code)) return fail(last_error_text());
  output.exit_code = static_cast<int>(code);
  return output;
}

void exit_process_now(int code) {
  std::fflush(nullptr);
  // Ends every thread at once, like _exit on POSIX; ExitProcess would still
  // run the DLLs' detach handlers.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}

Expected<std::string> system_program(std::string_view path_in_system_folder) {
  const auto relative = win32::widen(path_in_system_folder);
  if (!relative) return unicode_failure();
  // The answer's length without its NUL; with a buffer too small, the size
  // needed with it.
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return fail(last_error_text());
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length);
  }
  if (!folder.ends_with(L'\\')) folder += L'\\';
  const auto path = win32::narrow(folder + *relative);
  if (!path) return unicode_failure();
  return *path;
}

}  // namespace vesprin::platform
