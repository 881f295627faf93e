// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/constant_tables.h"

#include "console/machine/shift_jis.h"

namespace gulborin {

void FillConstantTables(Game& game) {
  game.MysteryScoreTable.fill(0);
  game.RowColours = {0, 0, 6, 5, 3, 2, 2, 1, 5, 4, 4, 6, 6, 3, 3, 2, 1, 4, 4, 4, 4, 4, 5, 4, 4, 4};
  game.ShipTones = {300, 600, 1200, 600};
  game.ShipScoreTones = {4500, 3500, 2500, 1500};
  // The data moves up by one entry: kScoreData[0] lands in entry 1 and entry 0 keeps the 0 from
  // the fill, so the table needs at least one entry more than the data.
  for (size_t i = 0; i < kScoreData.size(); ++i) game.MysteryScoreTable[i + 1] = kScoreData[i];
  game.MarchTones = {100, 95, 90, 85};
}

void FillGlyphStrings(Game& game) {
  game.CannonGlyph = Glyph(0x7621);
  game.ShotGlyph = Glyph(0x7622);
  game.ShieldTop = Glyph(0x7624) + Glyph(0x7623) + Glyph(0x7625);
  game.ShieldBottom = Glyph(0x7623) + Glyph(0x7626) + Glyph(0x7623);
  game.MysteryShipGlyphs = Glyph(0x763A) + Glyph(0x763B);
  game.FullWidthBlank = Sjis("　");

  // Pairs of neighbouring codes, the pairs in falling order: sorting them by code would change
  // which glyph an index gives.
  game.InvaderGlyphs = {Glyph(0x762E), Glyph(0x762F), Glyph(0x762C),
                        Glyph(0x762D), Glyph(0x762A), Glyph(0x762B)};
  // Repeated glyphs hold one picture over several indexes: 2 and 3, 4 to 6, then 7 and 8. The
  // full-width blank at 9 can overwrite the last picture.
  game.ExplosionFrames = {"",
                          "",
                          Glyph(0x7630),
                          Glyph(0x7630),
                          Glyph(0x7631),
                          Glyph(0x7631),
                          Glyph(0x7631),
                          Glyph(0x7632),
                          Glyph(0x7632),
                          Sjis("　"),
                          ""};
  game.BombGlyphs = {Glyph(0x7633), Glyph(0x7634), Glyph(0x7635), Glyph(0x7636)};
}

}  // namespace gulborin
