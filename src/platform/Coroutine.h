#pragma once
// The coroutine library types under one name. Some standard libraries (the WebAssembly one among
// them) still ship them only as std::experimental, which the compiler also accepts for co_await.
#if __has_include(<coroutine>)
#include <coroutine>
namespace Quaverly::Utils::coro {
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
}  // namespace Quaverly::Utils::coro
#else
#include <experimental/coroutine>
namespace Quaverly::Utils::coro {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace Quaverly::Utils::coro
#endif
