// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/figure/light_curve_figure.h"
#include "lab/input_error.h"
#include "tests/lab/synthetic.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

namespace dorvane::lab {
namespace {

// How far apart two colours are, channel by channel.
int colour_distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Whether a pixel of that colour lies within `reach` pixels of the point.
bool colour_near(const QImage& image, QPointF point, QColor colour, int reach) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p(static_cast<int>(std::lround(point.x())) + dx,
                           static_cast<int>(std::lround(point.y())) + dy);
            if (image.valid(p) && colour_distance(image.pixelColor(p), colour) < 60) {
                return true;
            }
        }
    }
    return false;
}

std::filesystem::path figure_folder() {
    const auto folder = std::filesystem::temp_directory_path() / "dorvane_figure_test";
    std::filesystem::create_directories(folder);
    return folder;
}

// Sparse points set off the curve, so that the line and the points each show where they are.
figure_content test_content() {
    figure_content content;
    for (int i = 0; i < 40; ++i) {
        const double phase = 0.0125 + i / 40.0;
        content.phase.push_back(phase);
        content.intensity.push_back(model_intensity(testing::truth, phase) +
                                    (i % 2 ? 0.06 : -0.06));
    }
    content.model = testing::truth;
    content.title = "Test figure";
    content.width = 900;
    content.height = 700;
    content.dpi = 100;
    return content;
}

TEST(LightCurveFigure, PngShowsThePointsAndTheModelWhereTheyBelong) {
    const figure_content content = test_content();
    const auto path = (figure_folder() / "figure.png").string();
    const light_curve_figure figure(content);
    figure.write(path);
    std::printf("figure: %s\n", path.c_str());

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path)));
    ASSERT_EQ(image.size(), QSize(content.width, content.height));
    for (std::size_t i = 0; i < content.phase.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const QPointF pixel = figure.to_pixel(content.phase[i], content.intensity[i]);
        EXPECT_TRUE(colour_near(image, pixel, light_curve_figure::data_colour(), 1))
            << "at " << pixel.x() << ", " << pixel.y();
    }
    // the model's eclipse minimum: phase shift, lowest intensity
    const double minimum_phase = testing::truth[p_shift];
    const QPointF minimum =
        figure.to_pixel(minimum_phase, model_intensity(testing::truth, minimum_phase));
    EXPECT_TRUE(colour_near(image, minimum, light_curve_figure::model_colour(), 1))
        << "at " << minimum.x() << ", " << minimum.y();
    // and no model colour where nothing is drawn: halfway between the curve and the top
    const QPointF empty = figure.to_pixel(0.0, 0.5 * (model_intensity(testing::truth, 0.0) + 1.0));
    EXPECT_FALSE(colour_near(image, empty, light_curve_figure::data_colour(), 2));
    EXPECT_FALSE(colour_near(image, empty, light_curve_figure::model_colour(), 2));
}

TEST(LightCurveFigure, WritesSvgAndPdfAndRefusesOtherNames) {
    const light_curve_figure figure(test_content());
    for (const char* name : {"figure.svg", "figure.pdf"}) {
        SCOPED_TRACE(name);
        const auto path = figure_folder() / name;
        std::filesystem::remove(path);
        figure.write(path.string());
        EXPECT_GT(std::filesystem::file_size(path), 1000u);
    }
    EXPECT_THROW(figure.write((figure_folder() / "figure.jpg").string()), input_error);
}

// Every text whole (none elided to "…") and inside the image, and the residual panel's title
// shown, from the smallest figure the options take to the default, with residuals from large to
// a millionth.
TEST(LightCurveFigure, EveryTextIsWholeAndInsideTheImage) {
    struct row {
        int width;
        int height;
        double dpi;
        double offset; // of the points from the model: the residuals' size
    };
    for (const row r : {row{figure_min_width, figure_min_height, 150, 0.06},
                        row{figure_min_width, figure_min_height, 1200, 2e-6},
                        row{figure_min_width, 2000, 150, 0.003}, row{1200, 900, 150, 2e-6},
                        row{1200, 900, 150, 0.0004}}) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " dpi " +
                     std::to_string(r.dpi) + " residuals " + std::to_string(r.offset));
        figure_content content = test_content();
        for (std::size_t i = 0; i < content.phase.size(); ++i) {
            content.intensity[i] =
                model_intensity(testing::truth, content.phase[i]) + (i % 2 ? r.offset : -r.offset);
        }
        content.width = r.width;
        content.height = r.height;
        content.dpi = r.dpi;
        const light_curve_figure figure(content);
        const QRectF page(-1, -1, r.width + 2, r.height + 2);
        bool residual_title = false;
        bool negative_tick = false;
        for (const auto& [text, where] : figure.texts()) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_FALSE(text.contains(QChar(0x2026))) << "elided";
            EXPECT_TRUE(page.contains(where)) << "cut at " << where.left() << ", " << where.top()
                                              << ", " << where.right() << ", " << where.bottom();
            residual_title |= text.startsWith("Residual") || text.startsWith(u"O\u2212C");
            negative_tick |= text.startsWith('-');
        }
        EXPECT_TRUE(residual_title);
        EXPECT_TRUE(negative_tick);
    }
}

// With errors, thin bars behind the points reach above and below each; none without.
TEST(LightCurveFigure, ErrorBarsBehindThePointsWhenTheDataHaveErrors) {
    const auto reddish = [](const QImage& image, QPointF at) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(static_cast<int>(std::lround(at.x())) + dx,
                           static_cast<int>(std::lround(at.y())));
            const QColor c = image.pixelColor(p);
            if (c.red() - c.green() > 30) {
                return true;
            }
        }
        return false;
    };
    figure_content content = test_content();
    content.sigma.assign(content.phase.size(), 0.05);
    for (const bool bars : {true, false}) {
        SCOPED_TRACE(bars ? "with errors" : "without");
        if (!bars) {
            content.sigma.clear();
        }
        const light_curve_figure figure(content);
        const QImage image = figure.image();
        for (std::size_t i = 0; i < content.phase.size(); ++i) {
            SCOPED_TRACE("point " + std::to_string(i));
            const double phase = content.phase[i];
            const double intensity = content.intensity[i];
            EXPECT_EQ(reddish(image, figure.to_pixel(phase, intensity + 0.035)), bars);
            EXPECT_EQ(reddish(image, figure.to_pixel(phase, intensity - 0.035)), bars);
            // the point itself stays in front, in its full colour
            EXPECT_TRUE(colour_near(image, figure.to_pixel(phase, intensity),
                                    light_curve_figure::data_colour(), 0));
        }
    }
}

} // namespace
} // namespace dorvane::lab

int main(int argc, char** argv) {
    // The session selects the offscreen platform itself, as dorvane-lab does.
    const dorvane::lab::figure_session session;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
