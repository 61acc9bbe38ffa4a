// The part of the WebView2 COM interface that the window host calls. The slot order
// of each interface is the runtime's binary interface, so every method before the
// last one we call is declared, even where we never call it; nothing after it is.
// Parameters we never pass are typed loosely (void*, IUnknown*).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

namespace orvel::wv2 {

struct EventToken {
  __int64 value;
};

struct Color {  // COREWEBVIEW2_COLOR: alpha first
  BYTE A, R, G, B;
};

enum MoveFocusReason : int { kFocusProgrammatic = 0, kFocusNext = 1, kFocusPrevious = 2 };

struct IWebView;
struct ISettings;
struct IController;
struct IEnvironment;

// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
struct ISettings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
};

// {76eceacb-0462-4d94-ac83-423a6793775e}
struct IWebView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ISettings**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) = 0;
  // Ten event pairs: NavigationStarting, ContentLoading, SourceChanged, HistoryChanged,
  // NavigationCompleted, FrameNavigationStarting, FrameNavigationCompleted,
  // ScriptDialogOpening, PermissionRequested, ProcessFailed.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken) = 0;
  // The completion handler may be null: we do not need the script's identifier.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, IUnknown* handler) = 0;
};

// {4d00c0d1-9434-4eb6-8078-8697a560334f}
struct IController : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(IWebView**) = 0;
};

// {c979903e-d4ca-4228-92eb-47ee3fa96eab}: the controller's second version, which
// carries the background colour shown before the page paints.
struct IController2 : IController {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) = 0;
};

// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
struct IControllerCompleted : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, IController* controller) = 0;
};

// {b96d755e-0319-4e92-a296-23436f46a1fc}
struct IEnvironment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, IControllerCompleted* done) = 0;
};

// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
struct IEnvironmentCompleted : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, IEnvironment* environment) = 0;
};

// {2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}: the options object the host hands to the
// runtime; it is the host's to implement.
struct IEnvironmentOptions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) = 0;
};

inline constexpr IID kIID_Settings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID kIID_WebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID kIID_Controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID kIID_Controller2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID kIID_ControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIID_Environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID kIID_EnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID kIID_EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// The runtime's own environment-creation export in EmbeddedBrowserWebView.dll:
// (use a custom loader, runtime kind, user data folder, options, completion).
enum RuntimeKind : int { kRuntimeInstalled = 0, kRuntimeFixedFolder = 1 };
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(bool, RuntimeKind, PCWSTR, IUnknown*, IEnvironmentCompleted*);
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace orvel::wv2
