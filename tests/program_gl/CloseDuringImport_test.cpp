// A close while the files of the command line are imported, asked for by the window manager or
// by a termination signal: the import lets the windows paint meanwhile, and the close must wait
// until it has ended, so that the parts are in and the user is asked about them as at any other
// close.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/form_Progress.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/ModuleFactory_default.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// What a window manager sends when the user clicks the window's close button. The round trip
// returns once the server has passed it on, ahead of whatever the program asks for later.
void SendWindowManagerClose(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* connection = x11->connection();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window.winId());
  message.type = Atom(connection, "WM_PROTOCOLS");
  message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

enum class TCloseRequest { WindowManager, TerminationSignal };

// Asks for the close when the first progress window paints, in the middle of the import; the
// import's next file opens a progress window of its own, which waits for the display with
// paint passes.
class TCloseAtFirstProgress : public QObject {
public:
  TKorvaneForm* Form = nullptr;
  TCloseRequest Request = TCloseRequest::WindowManager;
  bool Sent = false;
  // The window went while a progress window still showed the import.
  bool ClosedDuringImport = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Form && event->type() == QEvent::Hide && TProgressForm::IsJobRunning())
      ClosedDuringImport = true;
    if (!Sent && event->type() == QEvent::Paint && watched->isWidgetType() &&
        qobject_cast<TProgressForm*>(static_cast<QWidget*>(watched)->window()) != nullptr) {
      Sent = true;
      if (Request == TCloseRequest::WindowManager)
        SendWindowManagerClose(*Form);
      else
        std::raise(SIGTERM);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

TEST(CloseDuringImport, ACloseWaitsForTheImportAndAsksAboutTheParts) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  struct Case {
    const char* Name;
    TCloseRequest Request;
    // Asked for as soon as the window is shown, before the import paints it and shows its
    // progress; else at the first progress window.
    bool BeforeTheImport;
    int32_t Answer;
    bool StaysOpen;
  };
  const Case cases[] = {
      {"window manager, cancelled", TCloseRequest::WindowManager, false, mrCancel, true},
      {"window manager, not saved", TCloseRequest::WindowManager, false, mrNo, false},
      {"termination signal, cancelled", TCloseRequest::TerminationSignal, false, mrCancel, true},
      {"termination signal before the import, not saved", TCloseRequest::TerminationSignal,
       true, mrNo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramSession session;
    TScopedDefaultFactory defaultFactory;
    const std::string first = session.GetScratch().File("first.stl");
    const std::string second = session.GetScratch().File("second.stl");
    WriteBinaryStlBox(first, 40, 0, 0, 0);
    WriteBinaryStlBox(second, 30, 60, 0, 0);
    std::vector<std::string> questions;
    std::vector<int32_t> partsWhenAsked;
    SetMessageDialogHandler([&](const std::string& text, uint8_t, uint16_t) {
      questions.push_back(text);
      const TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
      partsWhenAsked.push_back(tree != nullptr ? tree->GetMeshCount() : -1);
      return c.Answer;
    });
    TCloseAtFirstProgress watch;
    watch.Request = c.Request;
    QCoreApplication::instance()->installEventFilter(&watch);
    {
      TKorvaneForm form(ParseCommandLine({first, second}));
      watch.Form = &form;
      QObject signalOwner;  // the signals' handlers go back to the default with it
      CloseOnTerminationSignals(form, signalOwner);
      form.show();
      if (c.BeforeTheImport) {
        watch.Sent = true;
        std::raise(SIGTERM);
      }
      // Until the close was served: asked about, or carried out without a question.
      EXPECT_TRUE(WaitFor(
          [&] {
            const TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
            return tree != nullptr && tree->GetMeshCount() == 2 &&
                   (!questions.empty() || !form.isVisible());
          },
          30000));
      Settle(100);
      EXPECT_TRUE(watch.Sent);
      EXPECT_FALSE(watch.ClosedDuringImport);
      EXPECT_EQ(questions,
                std::vector<std::string>{"The project has changed. Do you want to save it?"});
      EXPECT_EQ(partsWhenAsked, std::vector<int32_t>{2});
      EXPECT_EQ(form.isVisible(), c.StaysOpen);
      const TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(tree->GetMeshCount(), 2);
      ModuleEventHandler().CallSimple("quitkorvane");
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
  }
}
