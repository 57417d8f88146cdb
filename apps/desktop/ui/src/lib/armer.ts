// The logic of the confirm button: the first press arms it for a while, a second press
// while armed acts; the time running out disarms it without acting.
export const ARM_MS = 4000;

export class Armer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  armed = false;

  constructor(
    private readonly onChange: (armed: boolean) => void,
    private readonly ms = ARM_MS,
  ) {}

  // Returns true when this press should perform the action.
  press(): boolean {
    if (this.armed) {
      this.disarm();
      return true;
    }
    this.armed = true;
    this.onChange(true);
    this.timer = setTimeout(() => this.disarm(), this.ms);
    return false;
  }

  disarm(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.armed) {
      this.armed = false;
      this.onChange(false);
    }
  }

  // The button went away: drop the timer without telling anyone.
  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.armed = false;
  }
}
