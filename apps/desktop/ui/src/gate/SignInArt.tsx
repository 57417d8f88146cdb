// The picture beside the sign-in and account-choice screens.
export function SignInArt() {
  return (
    <div className="signin-art" aria-hidden="true">
      <svg viewBox="0 0 320 320" width="100%" height="100%">
        <defs>
          <radialGradient id="zl-glow" cx="50%" cy="45%" r="55%">
            <stop offset="0" stopColor="#7b6cff" stopOpacity="0.55" />
            <stop offset="1" stopColor="#7b6cff" stopOpacity="0" />
          </radialGradient>
        </defs>
        <circle cx="160" cy="150" r="150" fill="url(#zl-glow)" />
        <g className="orbit">
          <circle cx="160" cy="150" r="96" fill="none" stroke="#8b7dff" strokeOpacity="0.35" strokeDasharray="4 10" />
          <circle cx="256" cy="150" r="7" fill="#a99fff" />
        </g>
        <rect x="110" y="100" width="100" height="100" rx="24" fill="#6d5cff" />
        <path d="M137 128h46v9l-33 28h33v9h-46v-9l33-28h-33z" fill="#fff" />
      </svg>
    </div>
  );
}
