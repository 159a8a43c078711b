// What an embedded scene sees of GLFW: injected input for its tile's window,
// and an application window it cannot take over or destroy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "mosaro/integrations/prismo.hpp"
#include "support/recording_glfw.hpp"

namespace {

using mosaro::CursorPos;
using mosaro::InjectedInput;
using mosaro::InjectInput;
using mosaro::SceneGlfw;
using mosaro::testing::RecordingGlfw;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These handles come from the recorder and not from GLFW. They serve as keys for the seeded state
// and appear in the recorded calls as w1 and w2.
GLFWwindow* const WINDOW_A = RecordingGlfw::fake_window(1);
GLFWwindow* const WINDOW_B = RecordingGlfw::fake_window(2);

// The injection a scene tile makes: left pressed, middle released, no keys.
InjectedInput tile_injection(GLFWwindow* window, double x, double y) {
    // The right button and all keys are left out of the maps. The tests rely on that, because a
    // missing entry has to answer released instead of falling back to the real state.
    return InjectedInput{
        .window = window,
        .cursor_pos = {x, y},
        .mouse_buttons = {{GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS}, {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE}},
        .keys = {}};
}

class SceneGlfwTest : public ::testing::Test {
protected:
    // The real state contradicts the tile's injection on purpose of comparison: another cursor
    // position, and the middle button, the right button and W held down. Each answer thus reveals
    // whether it came from the injection or from GLFW.
    SceneGlfwTest() {
        real.cursor[WINDOW_A] = {500.0, 400.0};
        real.cursor[WINDOW_B] = {7.0, 8.0};
        real.buttons[{WINDOW_A, GLFW_MOUSE_BUTTON_RIGHT}] = GLFW_PRESS;
        real.buttons[{WINDOW_A, GLFW_MOUSE_BUTTON_MIDDLE}] = GLFW_PRESS;
        real.keys[{WINDOW_A, GLFW_KEY_W}] = GLFW_PRESS;
    }
    // The current injection is reachable outside any one test, so a scope that failed to restore
    // it would change the answers in the tests that follow.
    void TearDown() override { EXPECT_EQ(mosaro::current_injection(), nullptr) << "a scope leaked its injection"; }

    // Stands in for GLFW and logs the calls that reach it. It must stay declared before glfw,
    // which is built on it: members are constructed in this order and destroyed in reverse.
    RecordingGlfw real;
    SceneGlfw glfw{real};
};

TEST_F(SceneGlfwTest, QueriesAnswerFromTheInjectionForThatWindowOnly) {
    // Without an injection everything is GLFW's.
    EXPECT_EQ(glfw.get_cursor_pos(WINDOW_A), (CursorPos{500.0, 400.0}));
    EXPECT_EQ(glfw.get_key(WINDOW_A, GLFW_KEY_W), GLFW_PRESS);

    InjectedInput input = tile_injection(WINDOW_A, 3, 4);  // integers become doubles
    InjectInput scope(input);
    input.mouse_buttons[GLFW_MOUSE_BUTTON_LEFT] = GLFW_RELEASE;  // the caller's copy: no effect
    // Likewise without effect: the query for W below still answers released.
    input.keys[GLFW_KEY_W] = GLFW_PRESS;
    // Drops the calls made before the injection, so that the log shows just what the queries from
    // here on pass through.
    real.calls.clear();

    struct Case {
        const char* what;
        int got;
        int want;
    };
    // The queries run while this array is being filled, before the loop compares anything, so the
    // check for an empty log further down covers them.
    const Case cases[] = {
        {"injected left", glfw.get_mouse_button(WINDOW_A, GLFW_MOUSE_BUTTON_LEFT), GLFW_PRESS},
        {"injected middle (held for real)", glfw.get_mouse_button(WINDOW_A, GLFW_MOUSE_BUTTON_MIDDLE), GLFW_RELEASE},
        {"right: not in the map (held for real)", glfw.get_mouse_button(WINDOW_A, GLFW_MOUSE_BUTTON_RIGHT),
         GLFW_RELEASE},
        {"key held for real", glfw.get_key(WINDOW_A, GLFW_KEY_W), GLFW_RELEASE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(glfw.get_cursor_pos(WINDOW_A), (CursorPos{3.0, 4.0}));
    EXPECT_THAT(real.calls, IsEmpty()) << "the injected window's queries never reach GLFW";

    // Another window is GLFW's business.
    EXPECT_EQ(glfw.get_cursor_pos(WINDOW_B), (CursorPos{7.0, 8.0}));
    EXPECT_EQ(glfw.get_mouse_button(WINDOW_B, GLFW_MOUSE_BUTTON_LEFT), GLFW_RELEASE);
    // The log gives the button as a number; GLFW_MOUSE_BUTTON_LEFT is 0.
    EXPECT_THAT(real.calls, ElementsAre("get_cursor_pos(w2)", "get_mouse_button(w2, 0)"));
}

TEST_F(SceneGlfwTest, ScopesNestAndPutBackWhatTheyFoundAlsoOnAnException) {
    {
        InjectInput outer(tile_injection(WINDOW_A, 1, 1));
        try {
            // Lives inside the try block, so the exception destroys it before the handler runs.
            // The checks after the handler then see what its destructor put back, which must be
            // the outer injection and not an empty one.
            InjectInput inner(tile_injection(WINDOW_B, 2, 2));
            // B's scope hides A's: A's queries go to GLFW meanwhile.
            EXPECT_EQ(glfw.get_cursor_pos(WINDOW_B), (CursorPos{2.0, 2.0}));
            EXPECT_EQ(glfw.get_cursor_pos(WINDOW_A), (CursorPos{500.0, 400.0}));
            throw std::runtime_error("scene handler failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(glfw.get_cursor_pos(WINDOW_A), (CursorPos{1.0, 1.0}));
        EXPECT_EQ(glfw.get_cursor_pos(WINDOW_B), (CursorPos{7.0, 8.0}));
        // Stops the test here if there is no injection, since the next line reads through the
        // pointer.
        ASSERT_NE(mosaro::current_injection(), nullptr);
        EXPECT_EQ(mosaro::current_injection()->window, WINDOW_A);
    }
    EXPECT_EQ(mosaro::current_injection(), nullptr);
    EXPECT_EQ(glfw.get_cursor_pos(WINDOW_A), (CursorPos{500.0, 400.0}));
}

TEST_F(SceneGlfwTest, TheApplicationWindowIsShielded) {
    // WINDOW_A was not made through the scenes' GLFW: it is the application's.
    ASSERT_TRUE(glfw.shielded(WINDOW_A));
    // The unary plus turns each lambda into a plain function pointer, which can be compared with
    // what the setters return and record.
    auto on_button = +[](GLFWwindow*, int, int, int) {};
    auto on_other_button = +[](GLFWwindow*, int, int, int) {};
    auto on_key = +[](GLFWwindow*, int, int, int, int) {};
    // Shielded setters keep GLFW's contract of returning the previous callback, null at first and
    // then on_button, although the real window never hears of it.
    EXPECT_EQ(glfw.set_mouse_button_callback(WINDOW_A, on_button), nullptr);
    EXPECT_EQ(glfw.set_mouse_button_callback(WINDOW_A, on_other_button), on_button) << "the one set before";
    EXPECT_EQ(glfw.set_key_callback(WINDOW_A, on_key), nullptr);
    glfw.set_cursor_pos_callback(WINDOW_A, nullptr);
    glfw.set_scroll_callback(WINDOW_A, nullptr);
    glfw.set_window_close_callback(WINDOW_A, nullptr);
    glfw.set_window_size_callback(WINDOW_A, nullptr);
    glfw.set_window_should_close(WINDOW_A, true);
    glfw.hide_window(WINDOW_A);
    glfw.destroy_window(WINDOW_A);
    // No window was created through glfw in this test, so there is nothing for terminate to
    // destroy and the log stays empty.
    glfw.terminate();
    EXPECT_THAT(real.calls, IsEmpty()) << "nothing reached the application's window or GLFW";
    EXPECT_EQ(glfw.recorded_callbacks(WINDOW_A).mouse_button, on_other_button);
    EXPECT_EQ(glfw.recorded_callbacks(WINDOW_A).key, on_key);

    // Reading and drawing go through.
    glfw.window_should_close(WINDOW_A);
    glfw.get_framebuffer_size(WINDOW_A);
    // Showing the window is passed on, unlike hiding it above.
    glfw.show_window(WINDOW_A);
    EXPECT_THAT(real.calls, ElementsAre("window_should_close(w1)", "get_framebuffer_size(w1)", "show_window(w1)"));
}

TEST_F(SceneGlfwTest, WindowsTheSceneCreatesAreItsOwn) {
    GLFWwindow* own = glfw.create_window(64, 48, "offscreen", nullptr, nullptr);
    GLFWwindow* other = glfw.create_window(32, 32, "second", nullptr, nullptr);
    ASSERT_FALSE(glfw.shielded(own));
    // Forgets the two creations, so that the expected log starts with the calls below.
    real.calls.clear();
    // These calls were swallowed for the application's window in the test above. For a window the
    // scene created, each one has to arrive at GLFW.
    glfw.set_mouse_button_callback(own, nullptr);
    glfw.hide_window(own);
    glfw.set_window_should_close(own, true);
    glfw.destroy_window(own);
    EXPECT_TRUE(glfw.shielded(own)) << "once destroyed, the handle is not the scene's any more";
    glfw.terminate();  // destroys what is left of the scene's windows, not GLFW
    // The first window, w100, is destroyed once. Had destroy_window not taken it off the scene's
    // list, terminate would destroy it a second time.
    EXPECT_THAT(real.calls, ElementsAre("set_mouse_button_callback(w100)", "hide_window(w100)",
                                        "set_window_should_close(w100, true)", "destroy_window(w100)",
                                        "destroy_window(" + RecordingGlfw::name(other) + ")"));
}

// GLFW's clock is the application's (Dear ImGui's frame timing reads it): a
// scene that sets the time moves a clock of its own.
TEST_F(SceneGlfwTest, ASceneSettingTheTimeMovesItsOwnClockOnly) {
    real.time = 100.0;
    EXPECT_EQ(glfw.get_time(), 100.0);
    // From here the scene's clock runs at a fixed distance from the real one. Set to 0 when the
    // real time is 100, it reads 2.5 when the real time is 102.5.
    glfw.set_time(0.0);
    EXPECT_EQ(glfw.get_time(), 0.0);
    real.time = 102.5;
    EXPECT_EQ(glfw.get_time(), 2.5);
    // What GLFW itself refuses leaves the clock alone.
    for (const double t : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           18446744074.0}) {
        SCOPED_TRACE(t);
        // Negative, not a number, infinite and too large values are tried in turn. None may
        // disturb the offset, so with the real time still at 102.5 the scene keeps reading 2.5.
        glfw.set_time(t);
        EXPECT_EQ(glfw.get_time(), 2.5);
    }
    // Setting the clock again replaces the earlier offset: 7 at a real time of 102.5 becomes 7.5
    // at 103.
    glfw.set_time(7.0);
    real.time = 103.0;
    EXPECT_EQ(glfw.get_time(), 7.5);
    EXPECT_EQ(real.time, 103.0);
    // With a start position of 0, rfind can match at the beginning of the string and nowhere else,
    // so this checks that no recorded call starts with set_time.
    for (const std::string& call : real.calls) EXPECT_EQ(call.rfind("set_time", 0), std::string::npos) << call;
}

// A scene may make a window of its own current; the application's context is
// current again once the call into the scene returns, by any path, and a
// scene cannot leave the thread without a context.
TEST_F(SceneGlfwTest, TheApplicationsContextIsCurrentAfterEverySceneCall) {
    GLFWwindow* own = glfw.create_window(64, 48, "offscreen", nullptr, nullptr);
    // Written straight into the recorder, which makes WINDOW_A the context that has to be current
    // again after each case.
    real.current = WINDOW_A;
    struct Case {
        const char* what;
        std::function<void()> scene_call;
        GLFWwindow* current_inside;  // after the scene's own calls
    };
    // A request for no context is ignored, so whatever was current stays so: WINDOW_A in the first
    // case, the scene's own window in the last.
    const Case cases[] = {
        {"makes no context current", [&] { glfw.make_context_current(nullptr); }, WINDOW_A},
        {"makes its own window current", [&] { glfw.make_context_current(own); }, own},
        {"throws after making its own window current",
         [&] {
             glfw.make_context_current(own);
             throw std::runtime_error("scene failed");
         },
         own},
        {"makes its own window current, then none", [&] {
             glfw.make_context_current(own);
             glfw.make_context_current(nullptr);
         },
         own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLFWwindow* inside = nullptr;
        try {
            // Notes the current context when constructed and restores it when destroyed. It sits
            // between two try blocks so that the inner one can look before the restoration and the
            // outer one ends after it.
            mosaro::KeepCurrentContext keep(real);
            try {
                c.scene_call();
            } catch (...) {
                // Read while the exception is on its way out, since keep has not been destroyed
                // yet. Rethrowing then sends the exception through its destructor.
                inside = real.current;
                throw;
            }
            inside = real.current;
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(inside, c.current_inside);
        EXPECT_EQ(real.current, WINDOW_A);
    }
    // Nothing to put back: no call.
    real.calls.clear();
    { mosaro::KeepCurrentContext keep(real); }
    // One query comes from the constructor and one from the destructor. As both find the same
    // context, no make_context_current follows.
    EXPECT_THAT(real.calls, ElementsAre("get_current_context()", "get_current_context()"));
}

// A scene that notes what it sees of GLFW at each event.
class ProbeScene final : public mosaro::Scene {
public:
    // Keeps a reference to the GLFW layer it is given, so the pointer must not be null and the
    // layer has to outlive the scene.
    explicit ProbeScene(const mosaro::SceneParent& parent) : _glfw(*parent.glfw) {}
    void set_embedded_size(int, int) override {}
    bool has_camera() const override { return false; }
    void set_proj_matrix(double) override {}
    void render_shadows() override {}
    void render_lights() override {}
    void render_items() override {}
    void mouse_press_event(GLFWwindow* w, int button, int action, int) override {
        note(w, fmt::format("{} {} {}", action == GLFW_PRESS ? "press" : "release", button, action));
    }
    void mouse_move_event(GLFWwindow* w, double x, double y) override { note(w, fmt::format("move {} {}", x, y)); }
    void wheel_event(GLFWwindow* w, double dx, double dy) override { note(w, fmt::format("wheel {} {}", dx, dy)); }

    std::vector<std::string> seen;

private:
    // Writes the event's own arguments next to what the GLFW layer answers at that moment. A
    // mismatch between an event and the state a scene would poll during it is then visible within
    // one entry.
    void note(GLFWwindow* w, const std::string& event) {
        const CursorPos pos = _glfw.get_cursor_pos(w);
        seen.push_back(fmt::format("{} | at {} {}, left {}, right {}", event, pos.x, pos.y,
                                   _glfw.get_mouse_button(w, GLFW_MOUSE_BUTTON_LEFT),
                                   _glfw.get_mouse_button(w, GLFW_MOUSE_BUTTON_RIGHT)));
    }
    mosaro::GlfwApi& _glfw;
};

TEST_F(SceneGlfwTest, ASceneSeesTheInjectedStateInEveryEvent) {
    // Goes through the factory type, so the scene receives its GLFW layer from the SceneParent and
    // not directly from the test.
    const mosaro::SceneFactory factory = [](const mosaro::SceneParent& parent) {
        return std::make_shared<ProbeScene>(parent);
    };
    const auto scene = factory({.window = WINDOW_A, .glfw = &glfw, .title = "Scene"});
    // The cast holds because the factory above makes a ProbeScene. The reference is valid as long
    // as scene keeps the object alive.
    auto& probe = static_cast<ProbeScene&>(*scene);

    // One drag over the tile as the tile hands it on (right button held for
    // real all along), then a wheel turn with no button held.
    auto frame = [&](double x, double y, bool left, auto&& events) {
        // Each call builds a fresh injection and ends its scope on return, so no state carries
        // over from one simulated frame to the next.
        InjectedInput input = tile_injection(WINDOW_A, x, y);
        input.mouse_buttons[GLFW_MOUSE_BUTTON_LEFT] = left ? GLFW_PRESS : GLFW_RELEASE;
        InjectInput scope(input);
        events();
    };
    // The injection already says pressed when the press event arrives, so the scene polls left as
    // 1 inside the handler.
    frame(10, 20, true, [&] { scene->mouse_press_event(WINDOW_A, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0); });
    frame(15.5, 22, true, [&] { scene->mouse_move_event(WINDOW_A, 15.5, 22); });
    // For the release the injection says released beforehand, and the same handler polls 0.
    frame(15.5, 22, false, [&] { scene->mouse_press_event(WINDOW_A, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0); });
    frame(30, 40, false, [&] { scene->wheel_event(WINDOW_A, 0.0, -1.0); });

    // GLFW_PRESS is 1 and GLFW_RELEASE is 0, so "press 0 1" is the left button going down. Right
    // reads 0 throughout, although the fixture holds it, because the injection has no entry for
    // it.
    EXPECT_THAT(probe.seen,
                ElementsAre("press 0 1 | at 10 20, left 1, right 0", "move 15.5 22 | at 15.5 22, left 1, right 0",
                            "release 0 0 | at 15.5 22, left 0, right 0", "wheel 0 -1 | at 30 40, left 0, right 0"));
}

}  // namespace
