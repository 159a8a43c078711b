#include "mosaro/core/world.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "mosaro/core/errors.hpp"

using namespace mosaro;

namespace {

struct Text {
    std::string content;
};
struct Image {
    int width = 0;
};
struct Shape {
    virtual ~Shape() = default;
    int sides = 0;
};
struct Padding {
    virtual ~Padding() = default;
    double pad = 0;
};
// Not the first base: its Shape part sits away from the start of the object.
struct Square : Padding, Shape {
    double side = 1.0;
};

TEST(World, EntitiesCountFromOneAndAreNeverReused) {
    World w;
    EXPECT_EQ(w.create(), 1);
    EXPECT_EQ(w.create(), 2);
    EXPECT_EQ(w.create(), 3);

    // Any number is accepted by add, and the counter does not move.
    World fresh;
    fresh.add(7, std::make_shared<Text>(Text{"seven"}));
    for (int i = 1; i < 7; ++i) fresh.create();
    const Entity seventh = fresh.create();
    EXPECT_EQ(seventh, 7);
    ASSERT_NE(fresh.try_get<Text>(seventh), nullptr);
    EXPECT_EQ(fresh.try_get<Text>(seventh)->content, "seven");
}

TEST(World, ReplaceMissAndGet) {
    World w;
    EXPECT_EQ(w.try_get<Text>(1), nullptr);
    try {
        w.get<Text>(1);
        FAIL() << "get of a missing component must throw";
    } catch (const LookupError& e) {
        EXPECT_NE(std::string(e.what()).find("Text"), std::string::npos) << e.what();
    }

    const Entity e = w.create(), other = w.create();
    auto first = std::make_shared<Text>(Text{"first"});
    w.add(e, first);
    w.add(e, std::make_shared<Text>(Text{"second"}));
    w.add(e, std::make_shared<Image>(Image{640}));
    w.add(other, std::make_shared<Image>(Image{32}));
    EXPECT_EQ(w.get<Text>(e).content, "second");
    EXPECT_EQ(first->content, "first");  // the replaced one stays valid for its holders
    EXPECT_EQ(w.get<Image>(e).width, 640);
    EXPECT_EQ(w.get<Image>(other).width, 32);
    EXPECT_EQ(w.try_get<Text>(other), nullptr);
    EXPECT_THROW(w.get<Text>(other), LookupError);
    EXPECT_THROW(w.add(e, std::shared_ptr<Text>()), ValueError);
}

TEST(World, ExactDynamicTypeAndSharedComponents) {
    World w;
    const Entity e = w.create();
    std::shared_ptr<Shape> as_base = std::make_shared<Square>();
    w.add(e, as_base);  // filed under Square, its dynamic type
    EXPECT_EQ(w.try_get<Shape>(e), nullptr);
    auto square = w.try_get<Square>(e);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(static_cast<Shape*>(square.get()), as_base.get());
    EXPECT_EQ(square->side, 1.0);

    // Components are shared: a change through one lookup is seen by the next.
    w.try_get<Square>(e)->side = 4.0;
    w.get<Square>(e).sides = 4;
    EXPECT_EQ(w.try_get<Square>(e)->side, 4.0);
    EXPECT_EQ(as_base->sides, 4);
}

// An object created const stays const: it is handed out only as const, and
// asking for it as writable is a TypeError (the component is there, so
// neither a miss nor a lookup error). A writable one reads as const too.
TEST(World, ConstComponentsStayConst) {
    World w;
    const Entity e = w.create();
    const auto text = std::make_shared<const Text>(Text{"fixed"});
    const std::shared_ptr<const Shape> shape = std::make_shared<const Square>();
    w.add(e, text);
    w.add(e, shape);  // filed under Square
    w.add(e, std::make_shared<Image>(Image{8}));

    static_assert(std::is_same_v<decltype(w.try_get<const Text>(e)), std::shared_ptr<const Text>>);
    static_assert(std::is_same_v<decltype(w.get<const Text>(e)), const Text&>);
    EXPECT_EQ(w.try_get<const Text>(e), text);
    EXPECT_EQ(&w.get<const Text>(e), text.get());
    EXPECT_EQ(static_cast<const Shape*>(w.try_get<const Square>(e).get()), shape.get());

    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const std::vector<Case> writable_asks = {
        {"try_get<Text>", [&] { w.try_get<Text>(e); }},
        {"get<Text>", [&] { w.get<Text>(e); }},
        {"try_get<Square>", [&] { w.try_get<Square>(e); }},
        {"get<Square>", [&] { w.get<Square>(e); }},
    };
    for (const Case& c : writable_asks) {
        SCOPED_TRACE(c.what);
        try {
            c.ask();
            ADD_FAILURE() << "a const component was handed out as writable";
        } catch (const TypeError& err) {
            EXPECT_NE(std::string(err.what()).find("const"), std::string::npos) << err.what();
        }
    }

    // A writable component: both ways.
    EXPECT_EQ(w.get<Image>(e).width, 8);
    EXPECT_EQ(w.try_get<const Image>(e)->width, 8);
    // A later writable component of the type replaces the const one, and is writable.
    w.add(e, std::make_shared<Text>(Text{"mine"}));
    w.get<Text>(e).content += "!";
    EXPECT_EQ(w.try_get<const Text>(e)->content, "mine!");
    EXPECT_EQ(text->content, "fixed");
}

}  // namespace

TEST(World, RemoveDropsEveryComponentOfOneEntityAndFreesWhatNobodyHolds) {
    World world;
    const Entity a = world.create();
    const Entity b = world.create();
    auto held = std::make_shared<int>(1);
    std::weak_ptr<std::string> dropped;
    {
        auto text = std::make_shared<std::string>("x");
        dropped = text;
        world.add(a, text);
    }
    world.add(a, held);
    world.add(b, std::make_shared<int>(2));
    world.add(a, std::make_shared<const double>(0.5));  // a const one goes too

    EXPECT_EQ(world.remove(a), 3u);
    EXPECT_TRUE(dropped.expired());         // its only holder was the world
    EXPECT_EQ(*held, 1);                    // still valid for whoever holds it
    EXPECT_EQ(world.try_get<int>(a), nullptr);
    EXPECT_EQ(world.try_get<const double>(a), nullptr);
    EXPECT_EQ(world.get<int>(b), 2);        // other entities keep theirs
    EXPECT_EQ(world.remove(a), 0u);
    EXPECT_EQ(world.create(), b + 1);       // numbers stay used
}
