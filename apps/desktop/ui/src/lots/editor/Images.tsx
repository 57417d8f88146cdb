// The lot's pictures: added by drop, paste or choice, uploaded one at a time, reordered by
// dragging. The field's value is the ready ids in order.
import { useEffect, useRef, useState } from "react";
import { errorMessage, uploadImage } from "../../ipc/invoke";
import { toast } from "../../ui/toast";
import { admitFiles, imagesValue, MAX_IMAGES, megabytes, moveItem, type EditorImage } from "./model";
import { Button } from "../../ui/Button";

let nextKey = 1;
export const readyImage = (id: string, url: string | null): EditorImage => ({ key: nextKey++, id, url, file: null, state: "ready", error: null });

export function ImagesField({
  images,
  setImages,
  limit,
  onValue,
}: {
  images: EditorImage[];
  setImages: (update: (old: EditorImage[]) => EditorImage[]) => void;
  limit: number | null;
  onValue: (value: string) => void;
}) {
  const [over, setOver] = useState(false);
  const [dragged, setDragged] = useState<number | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const count = useRef(images.length);
  count.current = images.length;

  const add = (files: Blob[]) => {
    if (!files.length) return;
    const { take, tooBig, tooLarge, overflow } = admitFiles(count.current, files, limit);
    if (tooLarge) toast.warning("Картинка больше 20 МБ");
    if (tooBig && limit) toast.warning("Слишком большая картинка", `Zuvelo принимает файлы до ${megabytes(limit)} МБ`);
    if (overflow) toast.warning(`В лоте может быть до ${MAX_IMAGES} картинок`, overflow);
    if (!take.length) return;
    count.current += take.length;
    setImages((old) => [
      ...old,
      ...take.map((file): EditorImage => ({ key: nextKey++, id: null, url: URL.createObjectURL?.(file) ?? null, file, state: "queued", error: null })),
    ]);
  };
  const addRef = useRef(add);
  addRef.current = add;

  // Screenshots pasted anywhere while the editor is open.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const files = [...(e.clipboardData?.files ?? [])].filter((f) => f.type.startsWith("image/"));
      if (files.length) {
        e.preventDefault();
        addRef.current(files);
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, []);

  // One upload at a time: the first queued image goes when nothing is uploading.
  const busy = images.some((i) => i.state === "uploading");
  const next = images.find((i) => i.state === "queued");
  useEffect(() => {
    if (busy || !next?.file) return;
    const key = next.key;
    setImages((old) => old.map((i) => (i.key === key ? { ...i, state: "uploading" } : i)));
    uploadImage(next.file, next.file.type)
      .then((id) => setImages((old) => old.map((i) => (i.key === key ? { ...i, id: String(id), state: "ready" } : i))))
      .catch((e) => setImages((old) => old.map((i) => (i.key === key ? { ...i, state: "error", error: errorMessage(e) } : i))));
  }, [busy, next, setImages]);

  const value = imagesValue(images);
  const onValueRef = useRef(onValue);
  onValueRef.current = onValue;
  useEffect(() => onValueRef.current(value), [value]);

  const firstReady = images.find((i) => i.state === "ready")?.key;
  return (
    <div
      className={over ? "editor-images over" : "editor-images"}
      data-testid="editor-images"
      onDragOver={(e) => {
        if (e.dataTransfer?.types?.includes("Files")) {
          e.preventDefault();
          setOver(true);
        }
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        setOver(false);
        const files = [...(e.dataTransfer?.files ?? [])];
        if (files.length) {
          e.preventDefault();
          add(files);
        }
      }}
    >
      <ul className="image-list">
        {images.map((img, index) => (
          <li
            key={img.key}
            className={`image-item ${img.state}`}
            data-state={img.state}
            data-id={img.id ?? undefined}
            draggable={img.state === "ready"}
            onDragStart={() => setDragged(index)}
            onDragOver={(e) => dragged !== null && e.preventDefault()}
            onDrop={(e) => {
              if (dragged === null) return;
              e.preventDefault();
              e.stopPropagation();
              setImages((old) => moveItem(old, dragged, index));
              setDragged(null);
            }}
          >
            {img.url ? <img src={img.url} alt="" /> : <span className="image-blank" />}
            {img.key === firstReady ? <span className="badge">Главная</span> : null}
            <span className="small muted">
              {img.state === "queued" ? "в очереди" : img.state === "uploading" ? "загружается" : img.state === "error" ? img.error : ""}
            </span>
            {img.state === "error" ? (
              <Button small onClick={() => setImages((old) => old.map((i) => (i.key === img.key ? { ...i, state: "queued", error: null } : i)))}>
                Ещё раз
              </Button>
            ) : null}
            <button type="button" className="icon-button" aria-label="Убрать картинку" onClick={() => setImages((old) => old.filter((i) => i.key !== img.key))}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <Button small onClick={() => input.current?.click()}>
        {over ? "Отпустите" : "Добавить"}
      </Button>
      <input
        ref={input}
        type="file"
        accept="image/*"
        multiple
        hidden
        aria-label="Файлы картинок"
        onChange={(e) => {
          add([...(e.target.files ?? [])]);
          e.target.value = "";
        }}
      />
      <p className="muted small">
        Перетащите файлы в окно, вставьте скриншот через Ctrl+V или нажмите «Добавить». До {MAX_IMAGES} картинок
        {limit ? `, каждая до ${megabytes(limit)} МБ` : ""}. Порядок меняется перетаскиванием, первая будет главной.
      </p>
    </div>
  );
}
