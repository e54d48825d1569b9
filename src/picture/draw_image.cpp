#include "picture/draw_image.hpp"

#include "picture/graph_area.hpp"
#include "picture/layout.hpp"
#include "picture/picture_file.hpp"

namespace loopcheck {

Status draw_image(std::vector<Node> nodes, std::span<const std::uint64_t> path,
                  std::span<const LoopWindow> good_loops, const Report& report, Writer& out) {
  // The fonts open on a second thread while the layout and the edges are drawn.
  PictureFonts fonts;
  fonts.open_ahead();
  const Positions positions = layout_circle(nodes);
  const auto height = picture_height(report.line_count());
  if (!height) return height.error();

  Picture picture{Canvas(kPictureWidth, 0, kGraphAreaHeight, kBackgroundColour),
                  ReportPanel(report), height.value()};
  Status done = draw_graph_area(picture.graph_area, kBackgroundColour, fonts, nodes, positions,
                                path, good_loops);
  if (done) done = draw_report_panel(picture.panel, fonts);
  if (done) done = save_picture(picture, kPictureFile);
  if (!done) {
    // A picture that was not saved is still written as far as it was drawn, when that is
    // possible; the first failure is the one to report.
    [[maybe_unused]] const Status ignored = save_picture(picture, kPictureFile);
    return done;
  }
  out.print("Graph saved to graph.png\n");
  return {};
}

}  // namespace loopcheck
