// The grade drop-down and the price field shared by the intake form and the batch rows.
import type { Grade } from "./grades";
import { REFUSED_PRICE_KEYS } from "./intakeRules";

interface GradeSelectProps {
  grades: Grade[];
  value: number;
  onChange(code: number): void;
  disabled?: boolean;
  className?: string;
  label?: string;
}

export function GradeSelect({ grades, value, onChange, disabled, className, label }: GradeSelectProps) {
  const known = grades.some((g) => g.code === value);
  return (
    <select
      className={className}
      aria-label={label}
      disabled={disabled}
      value={known ? String(value) : ""}
      onChange={(e) => onChange(Number(e.target.value))}
    >
      {/* A code outside the table shows as an empty choice until a grade is picked. */}
      {!known && <option value="" disabled hidden />}
      {grades.map((g) => (
        <option key={g.code} value={g.code}>
          {g.label}
        </option>
      ))}
    </select>
  );
}

interface PriceInputProps {
  value: string;
  onChange(text: string): void;
  className?: string;
  label?: string;
  disabled?: boolean;
  /**
   * A text field that keeps the digits the caller filters: a number field would empty its whole value on
   * one stray character, losing the digits typed before it.
   */
  digitsField?: boolean;
}

export function PriceInput({ value, onChange, className, label, digitsField, disabled }: PriceInputProps) {
  return (
    <input
      type={digitsField ? "text" : "number"}
      inputMode="numeric"
      min={digitsField ? undefined : 0}
      className={className}
      aria-label={label}
      disabled={disabled}
      placeholder="¥0"
      value={value}
      onKeyDown={(e) => REFUSED_PRICE_KEYS.includes(e.key) && e.preventDefault()}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
