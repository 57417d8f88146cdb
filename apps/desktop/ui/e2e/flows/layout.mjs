// The layout check itself, on pages built for it: one broken the ways the check must see
// (the old bulk price dialog's squeezed switches among them), one sound.
import { layoutProblems } from "../layout-check.mjs";

const BROKEN = `<!doctype html><meta charset="utf-8"><style>
  body { font: 14px sans-serif; margin: 20px; }
  button, input { box-sizing: border-box; }
  .segmented { display: inline-flex; gap: 4px; }
  .segmented button { width: 30px; height: 26px; }
  .tall { height: 36px; }
  .stacked { position: absolute; left: 20px; top: 200px; height: 36px; width: 120px; }
  .field { display: flex; flex-direction: column; width: 200px; }
  .field input { height: 38px; flex: 1; }
</style>
<div class="segmented"><button>На процент</button><button>На сумму</button></div>
<button class="tall" style="height: 27px">Низкая</button>
<button class="tall" style="height: 28px">Ровно 28</button>
<button class="stacked">Снизить</button><button class="stacked" style="left: 100px">Поднять</button>
<button class="stacked" style="top: 240px; left: 20px">Рядом</button><button class="stacked" style="top: 240px; left: 141px">Вплотную</button>
<label class="field">Цена<input placeholder="Сумма"></label>
<button class="link" style="height: 18px">ссылка</button>
<div style="position: fixed; inset: 0 0 auto 0; top: 600px; height: 100px; background: #000"></div>
<button class="tall" style="position: absolute; top: 620px">Под крышкой</button>
<div style="position: absolute; top: 300px; left: 20px; display: flex; gap: 8px">
  <input aria-label="Ключ" style="height: 38px; width: 120px"><button style="height: 35px">Ниже на 3</button><button style="height: 36px">Ниже на 2</button>
</div>
<input aria-label="Узкое" placeholder="Подсказка, которая в поле не влезает" style="position: absolute; top: 360px; left: 20px; width: 90px; height: 36px">
<input type="number" aria-label="Наценка игры" placeholder="Как у всех" style="position: absolute; top: 360px; left: 200px; width: 110px; padding: 0 12px; height: 36px">
<label style="position: absolute; top: 420px; left: 20px; display: flex; gap: 8px">Сроки <button style="height: 36px">3 ч</button><button style="height: 36px">6 ч</button></label>
<label style="position: absolute; top: 480px; left: 20px">Один <input aria-label="Одно поле" style="height: 36px"></label>
<div role="dialog" style="position: absolute; top: 20px; left: 700px; width: 400px; height: 100px">
  <button style="position: absolute; top: 10px; left: 10px; width: 120px; height: 36px">Сохранить</button>
  <button style="position: absolute; top: 10px; left: 200px; width: 120px; height: 36px">Отмена</button>
</div>
<div class="toast" style="position: fixed; top: 30px; left: 800px; width: 60px; height: 20px"></div>
<div class="toast" style="position: fixed; top: 30px; left: 1020px; width: 60px; height: 20px"></div>
`;

const SOUND = `<!doctype html><meta charset="utf-8"><style>
  body { font: 14px sans-serif; margin: 20px; display: flex; flex-direction: column; gap: 8px; align-items: flex-start; }
  button, input { height: 36px; box-sizing: border-box; }
</style>
<button>Применить</button><input placeholder="Сумма"><select style="height: 36px"><option>Все разделы</option></select>
<div style="display: flex; gap: 8px"><input aria-label="Ключ"><button>Сохранить</button></div>
<label>Один <input aria-label="Одно поле"></label>
<input type="number" aria-label="Наценка игры" placeholder="Как у всех" style="width: 150px; padding: 0 12px">`;

export async function run(t) {
  if (t.real) return;
  const page = await t.page.context().newPage();
  try {
    await t.step(
      "the layout check finds short, overlapping and cut controls, uneven rows, cut placeholders, labels of groups and toasts over a dialog's controls",
      async () => {
        await page.setViewportSize({ width: 1200, height: 800 });
        await page.setContent(BROKEN);
        const found = (await layoutProblems(page)).sort();
        const want = [
          "«Низкая» is 27 px tall",
          "«На процент» is 26 px tall",
          "«На процент» cuts its text",
          "«На сумму» is 26 px tall",
          "«На сумму» cuts its text",
          "«Снизить» and «Поднять» overlap",
          "«Сумма» is",
          "«Ключ» (38 px) and «Ниже на 3» (35 px) share a row",
          "«Узкое» cuts its placeholder",
          "«Наценка игры» cuts its placeholder",
          "the label «Сроки",
          "a toast covers «Сохранить»",
        ];
        for (const w of want) {
          if (!found.some((f) => f.startsWith(w))) throw new Error(`not found: ${w}; found: ${found.join("; ")}`);
        }
        // One step either side of the rules, the text link and the covered button pass.
        for (const ok of [
          "«Ровно 28»",
          "«Рядом» and «Вплотную»",
          "«ссылка»",
          "«Под крышкой»",
          "«Ключ» (38 px) and «Ниже на 2»",
          "the label «Один",
          "a toast covers «Отмена»",
        ]) {
          if (found.some((f) => f.startsWith(ok))) throw new Error(`wrongly found: ${found.filter((f) => f.startsWith(ok)).join("; ")}`);
        }
        if (found.length !== want.length) throw new Error(`more than expected: ${found.join("; ")}`);
      },
    );
    await t.step("the layout check passes a sound page", async () => {
      await page.setContent(SOUND);
      const found = await layoutProblems(page);
      if (found.length) throw new Error(found.join("; "));
    });
  } finally {
    await page.close();
  }
}
