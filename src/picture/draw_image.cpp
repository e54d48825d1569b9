#include "picture/draw_image.hpp"

#include <optional>

#include "common/helper_thread.hpp"
#include "picture/graph_area.hpp"
#include "picture/layout.hpp"
#include "picture/picture_file.hpp"

namespace loopcheck {

Status draw_image(PictureFonts& fonts, std::vector<Node> nodes, std::span<const std::uint64_t> path,
                  std::span<const LoopWindow> good_loops, const Report& report, Writer& out) {
  const Positions positions = layout_circle(nodes);
  const auto height = picture_height(report.line_count());
  if (!height) return height.error();
  // The file and the coders are made ready while the picture is drawn.
  PngWriter writer = picture_writer(kPictureFile, height.value());

  // The report's lines are laid out on another thread, once the fonts are open, while this one
  // draws the graph area: the two share no pixels and no font. A tall panel is painted there
  // whole too. Leaving early, the thread is waited for as it goes out of scope.
  ReportPanel panel(report);
  Status panel_done;
  std::optional<Canvas> painted_panel;
  // Without that thread, the panel is laid out here after the graph area.
  HelperThread panel_layout;
  if (fonts.opening_ahead()) {
    panel_layout = HelperThread::if_possible([&] {
      panel_done = draw_report_panel(panel, fonts);
      if (panel_done && worth_painting_ahead(height.value())) {
        painted_panel.emplace(kPictureWidth, kGraphAreaHeight,
                              static_cast<int>(height.value()) - kGraphAreaHeight,
                              kBackgroundColour);
        panel.paint(*painted_panel);
      }
    });
  }
  const bool laid_out_apart = panel_layout.joinable();
  Canvas graph_area(kPictureWidth, 0, kGraphAreaHeight, kBackgroundColour);
  const Status graph_done =
      draw_graph_area(graph_area, kBackgroundColour, fonts, nodes, positions, path, good_loops);
  panel_layout.join();
  if (graph_done && !laid_out_apart) panel_done = draw_report_panel(panel, fonts);
  Status done = graph_done ? panel_done : graph_done;
  // The panel of a graph area that failed stays empty, as if it had waited for the graph area.
  const Picture picture{std::move(graph_area), graph_done ? std::move(panel) : ReportPanel(report),
                        height.value(),
                        graph_done ? std::move(painted_panel) : std::optional<Canvas>()};
  // A picture that was not drawn whole is still written as far as it was drawn; the first
  // failure is the one to report.
  const Status saved = save_picture(picture, writer);
  if (!done) return done;
  if (!saved) return saved;
  out.print("Graph saved to graph.png\n");
  return {};
}

}  // namespace loopcheck
